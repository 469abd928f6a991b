// The insert window as built, and its commands, under a real X display.
#include "store/ui/insert_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "store/data_file.h"
#include "store/ui/insert_commands.h"
#include "tests/support/files.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"

namespace {

using testing_support::clickOn;
using testing_support::exists;
using testing_support::InTempDir;
using testing_support::readFile;

// Drives the insert window through clicks on the real widgets and checks the window, the data file
// and the alerts. The windows are globals made once for the suite, so the fixture shows and hides
// them around each test and swaps the alert handler for one that records. Tests that need the
// window open go through openWith, which clicks New and then sets the text. The clicks run the
// widgets' own callbacks, whose results are read back from the data file in the test's folder.
const char* const hintText =
    "Insert here a new friend. It will be added to your database file. Please do not use pipe "
    "characters, \"|\", in your data: they are reserved for internal use by the program.";

class InsertWindow : public ::testing::Test {
  protected:
    // The windows outlive the suite, so the null check keeps a repeated run in the same process
    // from building them twice.
    static void SetUpTestSuite() {
        if (insertWindow == nullptr) {
            makeInsertWindow();
            makeMainWindow();
        }
    }

    void SetUp() override {
        // Starts from the FLTK handlers and replaces the alert alone. A real alert box would wait
        // for somebody to close it; this one notes its text and returns.
        dialogs::Handlers handlers = dialogs::fltkHandlers();
        handlers.alert = [this](const char* text) { alerts.emplace_back(text); };
        saved = dialogs::setHandlers(handlers);
        // The main window has to be up before a test can click New in it.
        mainWindow->show();
        Fl::flush();
    }

    void TearDown() override {
        // The recording handler holds `this`, so it must be taken out before the fixture is
        // destroyed.
        dialogs::setHandlers(saved);
        insertWindow->hide();
        mainWindow->hide();
        Fl::flush();
    }

    // New, then the text put in the field.
    void openWith(const char* text) {
        // The click comes first because New empties the field; a text set before it would be lost.
        clickOn(newButton);
        ASSERT_TRUE(insertWindow->shown());
        insertText->value(text);
    }

    // The tests use the data file's bare name, so each one needs a folder of its own: several
    // expect that no data file exists.
    InTempDir dir;
    dialogs::Handlers saved;
    std::vector<std::string> alerts;
};

TEST_F(InsertWindow, WindowAttributes) {
    EXPECT_STREQ(insertWindow->label(), "Insert New");
    EXPECT_TRUE(insertWindow->modal());
    EXPECT_EQ(insertWindow->resizable(), nullptr);
    EXPECT_FALSE(insertWindow->shown());
    // typeid of the object gives its exact class, so a class derived from Fl_Double_Window would
    // fail here.
    EXPECT_EQ(typeid(*insertWindow), typeid(Fl_Double_Window));
}

struct Child {
    // The address of the global pointer, which is followed when the row is checked.
    Fl_Widget** widget;
    const std::type_info& kind;
    const char* label;
    int labelSize;
    Fl_Labeltype labelType;
    Fl_Align align;
};

TEST_F(InsertWindow, ChildrenInOrderWithTheirLabels) {
    const Child children[] = {
        {reinterpret_cast<Fl_Widget**>(&insertOkButton), typeid(Fl_Return_Button), "OK", 12,
         FL_NORMAL_LABEL, FL_ALIGN_CENTER},
        {reinterpret_cast<Fl_Widget**>(&insertText), typeid(Fl_Input),
         " Insert here the new friend:", FL_NORMAL_SIZE, FL_EMBOSSED_LABEL,
         FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_WRAP},
        {reinterpret_cast<Fl_Widget**>(&insertCancelButton), typeid(Fl_Button), "Cancel", 12,
         FL_NORMAL_LABEL, FL_ALIGN_CENTER},
        {reinterpret_cast<Fl_Widget**>(&insertHintBox), typeid(Fl_Box), hintText, 10,
         FL_NORMAL_LABEL, FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP},
    };
    // Has to hold before the loop, which takes child(i) for four rows in the order of the table.
    ASSERT_EQ(insertWindow->children(), 4);
    for (int i = 0; i < 4; ++i) {
        const Child& c = children[i];
        Fl_Widget* w = *c.widget;
        SCOPED_TRACE(c.label);
        EXPECT_EQ(insertWindow->child(i), w);
        EXPECT_EQ(typeid(*w), c.kind);
        EXPECT_STREQ(w->label(), c.label);
        EXPECT_EQ(w->labelsize(), c.labelSize);
        EXPECT_EQ(w->labeltype(), c.labelType);
        EXPECT_EQ(w->align(), c.align);
        EXPECT_EQ(w->labelfont(), FL_HELVETICA);
        EXPECT_EQ(w->tooltip(), nullptr);
    }
    // The row above compares the label with this same constant, so the length guards the constant
    // against a slip in its own text.
    EXPECT_EQ(std::strlen(hintText), 170u);
    EXPECT_EQ(insertHintBox->box(), FL_NO_BOX);
    // The class is plain Fl_Input, as the table demands; it is this type that lets the field take
    // several lines.
    EXPECT_EQ(insertText->type(), FL_MULTILINE_INPUT);
    EXPECT_EQ(insertText->maximum_size(), 32767);
    // The field has no command of its own: adding happens through OK, not through typing.
    EXPECT_EQ(insertText->callback(), Fl_Widget::default_callback);
    EXPECT_EQ(insertOkButton->callback(), reinterpret_cast<Fl_Callback*>(appendRecord));
    EXPECT_EQ(insertCancelButton->callback(), reinterpret_cast<Fl_Callback*>(cancelInsert));
    EXPECT_EQ(newButton->callback(), reinterpret_cast<Fl_Callback*>(openInsertWindow));
}

// Every widget inside the window, none over another but those on a frame, every label fitting.
TEST_F(InsertWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(insertWindow);
}

TEST_F(InsertWindow, NewEmptiesTheFieldAndShowsTheWindowOverTheMainWindow) {
    insertText->value("typed before");
    clickOn(newButton);
    EXPECT_TRUE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_STREQ(insertText->value(), "");
}

TEST_F(InsertWindow, OkAppendsTheTextAndGoesBackToTheMainWindow) {
    testing_support::writeFile(store::dataFileName, "Ann|");
    openWith("Bob\n 555 1234 \n");
    clickOn(insertOkButton);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    // The text is stored as typed, with its spaces and its last line break, and a "|" closes it
    // behind Ann's record.
    EXPECT_EQ(readFile(store::dataFileName), "Ann|Bob\n 555 1234 \n|");
    EXPECT_TRUE(alerts.empty());
}

TEST_F(InsertWindow, OkWithAnEmptyFieldWritesNothing) {
    openWith("");
    clickOn(insertOkButton);
    EXPECT_FALSE(insertWindow->shown());
    // OK on an empty field does not even create the data file, and closes the window without an
    // alert.
    EXPECT_FALSE(exists(store::dataFileName));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(InsertWindow, CancelWritesNothingAndTheNextNewShowsAnEmptyField) {
    openWith("Bob");
    clickOn(insertCancelButton);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_FALSE(exists(store::dataFileName));
    // Cancel leaves the old text in the hidden field; it is the next New that empties it.
    EXPECT_STREQ(insertText->value(), "Bob");
    clickOn(newButton);
    EXPECT_STREQ(insertText->value(), "");
}

// While the modal insert window is up, the main window's buttons take no clicks.
TEST_F(InsertWindow, MainWindowTakesNoClicksWhileTheWindowIsUp) {
    openWith("Bob");
    // Had this second click reached New, the field would have been emptied, so finding Bob still
    // there shows that the click was not taken.
    clickOn(newButton);
    EXPECT_STREQ(insertText->value(), "Bob");
}

TEST_F(InsertWindow, FailedAppendAlertsAndShowsTheTextAgain) {
    // A folder under the data file's name makes opening it for writing fail with EISDIR, even for
    // root, whom file permissions would not stop.
    ASSERT_EQ(mkdir(store::dataFileName, 0755), 0);
    openWith("Bob\nRome");
    clickOn(insertOkButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], std::string("The friend could not be added: opening Quorvelin.dat "
                                     "failed: ") +
                             std::strerror(EISDIR) + ".");
    // After a failure the window is up again with the text in it, so nothing has to be typed anew.
    EXPECT_TRUE(insertWindow->shown());
    EXPECT_STREQ(insertText->value(), "Bob\nRome");
}

}  // namespace
