// Words of a friend's text that the import writes and the export reads back, and the labels
// of its lines. The labels of labelled values ("Phone", "E-mail", ...) are labelOf() in
// text/friend_text.h; this header holds
// the ones that have no Field, and the one table of the names other programs give what they
// write beside the standard ones: every reader (vCard, CSV, LDIF) labels them from here, so
// that Outlook's manager reads "Manager:" whichever file brought it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/friend_text.h"
#include "text/lines.h"

namespace text {

// The heading of an address block: "Address (<type>):", the address's lines below it.
inline constexpr std::string_view kAddressLabel = "Address";

// What a program's own name holds.
enum class VendorUse : std::uint8_t {
    value,  // a labelled value of `field`, under `label` when it has one
    date,   // a date of `field`, written YYYY-MM-DD
    // Only how that program draws, sorts or files the card, or its own bookkeeping (Outlook's
    // card design, which address it shows first): left out and counted, as binary values are.
    programOnly,
};

struct VendorName {
    std::string_view name;  // as the program writes it; compared ignoring case
    VendorUse use;
    Field field = Field::note;
    std::string_view label = {};    // a label of its own; else the field's
    std::string_view service = {};  // the messaging service it names, shown as the first type
};

// vCard properties of Apple's address book, Outlook, Evolution, KAddressBook, Thunderbird and
// the messaging services; the columns of Outlook's, Google's and Thunderbird's CSV files that
// the CSV reader's own table does not know; the attributes of Mozilla's LDIF. The names are
// facts about those files.
inline constexpr VendorName kVendorNames[] = {
    // Dates.
    {"X-ABDATE", VendorUse::date, Field::date},
    {"X-ANNIVERSARY", VendorUse::date, Field::anniversary},
    {"X-EVOLUTION-ANNIVERSARY", VendorUse::date, Field::anniversary},
    {"X-KADDRESSBOOK-X-ANNIVERSARY", VendorUse::date, Field::anniversary},
    {"X-MS-ANNIVERSARY", VendorUse::date, Field::anniversary},
    // People.
    {"X-ABRELATEDNAMES", VendorUse::value, Field::related},
    {"X-SPOUSE", VendorUse::value, Field::spouse},
    {"X-EVOLUTION-SPOUSE", VendorUse::value, Field::spouse},
    {"X-KADDRESSBOOK-X-SPOUSESNAME", VendorUse::value, Field::spouse},
    {"X-MS-SPOUSE", VendorUse::value, Field::spouse},
    {"Spouse", VendorUse::value, Field::spouse},  // Outlook's CSV
    {"X-MANAGER", VendorUse::value, Field::manager},
    {"X-EVOLUTION-MANAGER", VendorUse::value, Field::manager},
    {"X-KADDRESSBOOK-X-MANAGERSNAME", VendorUse::value, Field::manager},
    {"X-MS-MANAGER", VendorUse::value, Field::manager},
    {"Manager's Name", VendorUse::value, Field::manager},  // Outlook's CSV
    {"X-ASSISTANT", VendorUse::value, Field::assistant},
    {"X-EVOLUTION-ASSISTANT", VendorUse::value, Field::assistant},
    {"X-KADDRESSBOOK-X-ASSISTANTSNAME", VendorUse::value, Field::assistant},
    {"X-MS-ASSISTANT", VendorUse::value, Field::assistant},
    {"Assistant's Name", VendorUse::value, Field::assistant},  // Outlook's CSV
    // Messaging: "IM (<service>): <address>".
    {"X-AIM", VendorUse::value, Field::messaging, {}, "AIM"},
    {"nsAIMid", VendorUse::value, Field::messaging, {}, "AIM"},  // Mozilla's LDIF
    {"X-ICQ", VendorUse::value, Field::messaging, {}, "ICQ"},
    {"X-MSN", VendorUse::value, Field::messaging, {}, "MSN"},
    {"X-JABBER", VendorUse::value, Field::messaging, {}, "Jabber"},
    {"X-YAHOO", VendorUse::value, Field::messaging, {}, "Yahoo"},
    {"X-SKYPE", VendorUse::value, Field::messaging, {}, "Skype"},
    {"X-SKYPE-USERNAME", VendorUse::value, Field::messaging, {}, "Skype"},
    {"X-GOOGLE-TALK", VendorUse::value, Field::messaging, {}, "Google Talk"},
    {"X-GTALK", VendorUse::value, Field::messaging, {}, "Google Talk"},
    {"X-GADUGADU", VendorUse::value, Field::messaging, {}, "Gadu-Gadu"},
    {"X-GROUPWISE", VendorUse::value, Field::messaging, {}, "GroupWise"},
    {"X-QQ", VendorUse::value, Field::messaging, {}, "QQ"},
    {"X-MS-IMADDRESS", VendorUse::value, Field::messaging},
    {"X-KADDRESSBOOK-X-IMADDRESS", VendorUse::value, Field::messaging},
    {"Screen Name", VendorUse::value, Field::messaging, {}, "AIM"},  // Thunderbird's CSV
    // Other values under a name of their own.
    {"X-EVOLUTION-BLOG-URL", VendorUse::value, Field::web, "Blog"},
    {"X-KADDRESSBOOK-BLOGFEED", VendorUse::value, Field::web, "Blog"},
    {"X-EVOLUTION-VIDEO-URL", VendorUse::value, Field::web, "Video chat"},
    {"X-KADDRESSBOOK-X-OFFICE", VendorUse::value, Field::location, "Office"},
    {"X-KADDRESSBOOK-X-PROFESSION", VendorUse::value, Field::role, "Profession"},
    // Thunderbird's four fields of the user's own, as its CSV names them ("Custom 1").
    {"X-CUSTOM1", VendorUse::value, Field::note, "Custom 1"},
    {"X-CUSTOM2", VendorUse::value, Field::note, "Custom 2"},
    {"X-CUSTOM3", VendorUse::value, Field::note, "Custom 3"},
    {"X-CUSTOM4", VendorUse::value, Field::note, "Custom 4"},
    {"mozillaCustom1", VendorUse::value, Field::note, "Custom 1"},
    {"mozillaCustom2", VendorUse::value, Field::note, "Custom 2"},
    {"mozillaCustom3", VendorUse::value, Field::note, "Custom 3"},
    {"mozillaCustom4", VendorUse::value, Field::note, "Custom 4"},
    // How the program shows, sorts or files the card, or writes to the friend.
    {"X-MS-OL-DESIGN", VendorUse::programOnly},  // the layout of Outlook's business card
    {"X-MS-OL-DEFAULT-POSTAL-ADDRESS", VendorUse::programOnly},  // which address it shows
    {"X-MS-CARDPICTURE", VendorUse::programOnly},     // the picture on that business card
    {"X-ABUID", VendorUse::programOnly},              // Apple's own identity of the card
    {"X-ABSHOWAS", VendorUse::programOnly},           // shown as a person or as a company
    {"X-ABADR", VendorUse::programOnly},              // the country whose address layout to use
    {"X-EVOLUTION-FILE-AS", VendorUse::programOnly},  // the name to sort by
    {"File As", VendorUse::programOnly},              // the same, in Google's CSV
    {"X-EVOLUTION-LIST", VendorUse::programOnly},
    {"X-EVOLUTION-LIST-SHOW-ADDRESSES", VendorUse::programOnly},
    // How Outlook's CSV shows an e-mail address: "Grace Hopper (grace@navy.example)".
    {"E-mail Display Name", VendorUse::programOnly},
    {"E-mail 2 Display Name", VendorUse::programOnly},
    {"E-mail 3 Display Name", VendorUse::programOnly},
    {"X-MOZILLA-HTML", VendorUse::programOnly},      // whether Thunderbird writes HTML mail
    {"mozillaUseHtmlMail", VendorUse::programOnly},  // the same, in its LDIF
    {"xmozillausehtmlmail", VendorUse::programOnly},
};

// Outlook writes its own prefix before every name that only its card design uses.
inline constexpr std::string_view kOutlookDesignPrefix = "X-MS-OL-";

// The entry of `name` (any case), also any name with Outlook's design prefix (programOnly);
// null when the name is not known.
const VendorName* findVendorName(std::string_view name);

// The field that a kind of date or of person has of its own, when a file gives it as a type
// of a general one: an Apple label or a vCard TYPE ("anniversary" of a date, "spouse",
// "manager" or "assistant" of a related person), Google's "Event 1 - Type" and
// "Relation 1 - Type". False for any other kind; `general` is Field::date or Field::related.
bool fieldOfKind(Field general, std::string_view kind, Field& field);

// The label of a name that no table knows, as a person would write it: the program's own prefix
// left out ("X-", "X-EVOLUTION-", "X-KADDRESSBOOK-X-", "mozilla", ...), the words apart, the
// first capitalised: "X-PHONETIC-FIRST-NAME" reads "Phonetic first name", LDIF's
// "businessCategory" "Business category".
void appendOtherLabel(std::string_view name, std::string& label);

// Reads the label of `line` (its text set, trimmed): "<label> (<type>): <value>", the label
// short and starting with a letter, tells the kind of the line; a web address ("https://...")
// is no label. Every label the import writes is known as such (importLabel).
void readLabel(TextLine& line);

}  // namespace text
