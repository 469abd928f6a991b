/*
 * Makes synthetic data from a seeded generator: a data file of friends' entries, each closed by
 * '|', or a file of vCards in versions 2.1, 3.0 and 4.0. writeFriends() and writeVcards() each
 * keep one Random and one chunk of about 1 MiB for the whole call; they append one entry or card
 * at a time, and writeChunk() passes the chunk on when it is nearly full. All choices come from
 * that one generator, so within one build the same seed and count repeat the same bytes, and a
 * draw added, removed or moved changes what follows it.
 */
#include "bench/generator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

namespace bench {

namespace {

// The tables from here to `months` feed appendFriend(), whose entries end at a '|', so no text in
// them may hold one. The cards use them too, except `notes` and `months`.
constexpr std::string_view firstNames[] = {
    "Anna",     "Marco",   "Giulia",    "Peter",  "Sofia",     "Luca",       "Maria", "John",
    "Emma",     "Paolo",   "Chiara",    "David",  "Laura",     "Andrea",     "Sara",  "Thomas",
    "Elena",    "Michael", "Francesca", "Jan",    "Ingrid",    "Olaf",       "Zoë",   "José",
    "Hélène",   "Björn",   "Margaret",  "Robert", "Linda",     "Alessandro", "Marta", "Hans",
    "Claire",   "Pierre",  "Ines",      "Tomás",  "Agnieszka", "Pavel",      "Yuki",  "Ravi",
    "Fatima",   "Omar",    "Lena",      "Kevin",  "Nadia",     "Stefano",    "Ruth",  "George",
    "Beatrice", "Ugo",     "Carla",     "Dieter", "Eva",       "Filippo",    "Greta", "Ivo",
};

constexpr std::string_view lastNames[] = {
    "Rossi",   "Smith",    "Bianchi",  "Müller",   "Ferrari",  "Johnson",  "Russo",    "Schmidt",
    "Romano",  "Brown",    "Colombo",  "Dupont",   "Ricci",    "Williams", "Marino",   "Fischer",
    "Greco",   "Jones",    "Bruno",    "Weber",    "Gallo",    "Martin",   "Conti",    "Novak",
    "De Luca", "Kowalski", "Costa",    "Svensson", "Giordano", "Lefèvre",  "Mancini",  "O'Brien",
    "Rizzo",   "Tanaka",   "Lombardi", "García",   "Moretti",  "Nielsen",  "Barbieri", "Patel",
    "Fontana", "Kim",      "Santoro",  "Hughes",   "Mariani",  "Andersen", "Rinaldi",  "Clarke",
    "Caruso",  "Ferrara",  "Galli",    "Martini",  "Leone",    "Longo",    "Gentile",  "Vitale",
};

constexpr std::string_view streets[] = {
    "Via Roma",      "Main Street",   "Corso Italia",   "Oak Avenue",    "Via Garibaldi",
    "High Street",   "Bahnhofstraße", "Rue de la Paix", "Via Mazzini",   "Elm Road",
    "Piazza Dante",  "Station Road",  "Via Verdi",      "Church Lane",   "Viale Europa",
    "Mill Lane",     "Via Cavour",    "Park Road",      "Lindenweg",     "Via dei Mille",
    "Victoria Road", "Via Manzoni",   "Queen Street",   "Via Nazionale", "Kings Road",
    "Via San Marco", "Green Lane",    "Via del Corso",  "Maple Drive",   "Largo Augusto",
    "Cedar Court",   "Via Torino",
};

// A town that starts with a digit needs a blank right after its postal code, because appendVcard()
// splits it there.
constexpr std::string_view towns[] = {
    "20121 Milano", "00184 Roma",      "10121 Torino",    "40121 Bologna",   "50123 Firenze",
    "80133 Napoli", "London SW1A 1AA", "Leeds LS1 4AP",   "10115 Berlin",    "80331 München",
    "75001 Paris",  "69002 Lyon",      "Boston MA 02108", "Austin TX 78701", "1011 Amsterdam",
    "8001 Zürich",  "16121 Genova",    "35122 Padova",    "37121 Verona",    "34121 Trieste",
};

constexpr std::string_view domains[] = {
    "example.org", "mail.example.com", "posta.example.it", "example.net", "web.example.de",
};

constexpr std::string_view notes[] = {
    "met at the climbing club", "owes me a book",         "call after 6 pm",
    "allergic to nuts",         "old school friend",      "works at the library",
    "likes jazz and old films", "two kids, Tom and Lisa",
};

constexpr std::string_view months[] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Returns a view into the static table, valid for the whole run. N comes from the array's type, so
// a table can grow without a change here, but a longer table alters what a given seed yields.
template <typename T, std::size_t N>
std::string_view pick(Random& random, const T (&list)[N]) {
    return list[random.below(static_cast<std::uint32_t>(N))];
}

// Fills the digits from the right and pads with zeros: 42 at 7 digits gives 0000042. Higher digits
// that do not fit are dropped, so 137 at 2 digits gives 37. `digits` may be 16 at most, the size
// of the buffer.
void appendNumber(std::string& out, std::uint32_t value, int digits) {
    char text[16];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

// The e-mail user part: the name in lower case ASCII, letters only.
void appendMailName(std::string& out, std::string_view name) {
    // The bytes of a UTF-8 letter outside ASCII fall in neither range and vanish, as do blanks and
    // apostrophes: "Zoë" gives zo, "O'Brien" gives obrien, and a Cyrillic name gives nothing at
    // all.
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + ('a' - 'A'));
        } else if (c >= 'a' && c <= 'z') {
            out += c;
        }
    }
}

// For the cards: names in other scripts, firms, titles and the sentences of long notes.
constexpr std::string_view otherFirstNames[] = {
    "Łukasz", "Ørjan", "Дмитрий", "Γιώργος", "太郎", "Søren", "Ağa", "Nguyễn", "Ása", "Çelik",
};
constexpr std::string_view otherLastNames[] = {
    "Wałęsa", "Ødegaard", "Иванов", "Παπαδόπουλος", "山田", "Kierkegaard", "Yılmaz", "Trần",
};
// The ';' parts the firm from its department, as ORG wants it. That is why the ORG line is written
// without appendEscapedValue(), which would turn the separator into plain text.
constexpr std::string_view firms[] = {
    "Acme Ltd.;Sales",
    "Ferrari S.p.A.",
    "Müller & Söhne GmbH;Einkauf",
    "City Library",
    "St. Mary's Hospital;Radiology",
    "Northwind Traders",
    "Studio Verdi",
    "Université Lyon 2;Lettres",
};
constexpr std::string_view titles[] = {
    "Sales Manager", "Head librarian", "Architect", "Dr. med.", "Project lead, Europe",
};
// Commas, semicolons and accented letters in these sentences exercise the escaping and the
// quoted-printable form. The '|' is allowed here, since only cards use this table.
constexpr std::string_view noteSentences[] = {
    "Met at the climbing club in 2019, we go bouldering on Thursdays.",
    "Owes me a book (the one about lighthouses); remind her, kindly.",
    "Call after 6 pm, never on Sundays.",
    "Allergic to nuts; vegetarian since 2015.",
    "Old school friend from the Liceo, sat two rows behind me.",
    "Works at the library, knows everything about old maps.",
    "Likes jazz, old films, and long walks by the lake.",
    "Two kids, Tom and Lisa; their birthdays are in June.",
    "Über-nice neighbour of my parents; Grüße an die Familie!",
    "Ask for ext. 12 | reception first",
    "Prefers e-mail to the phone: answers within a day.",
    "Café owner, Rue de la Paix; the croissants are the best in town.",
};
constexpr std::string_view countries[] = {"Italy", "United Kingdom", "Germany", "France", "USA"};

// The bytes of a made-up photo, for the base64 of PHOTO.
constexpr char base64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends one content line folded at 75 octets, with CRLF, never inside a UTF-8 character.
void appendFolded(std::string& out, std::string_view line) {
    std::size_t pos = 0;
    // Counts octets without the CRLF. Later lines get 74 because their leading blank takes one: a
    // line of 160 ASCII characters goes out as 75, 74 and 11.
    std::size_t room = 75;
    for (;;) {
        std::size_t take = std::min(room, line.size() - pos);
        // Moves the cut back while the byte after it is a continuation byte (10xxxxxx). If the two
        // bytes of "ü" are octets 75 and 76, the cut falls after 74 and the letter opens the next
        // line. Stopping at 1 means each round takes at least a byte, so the loop ends.
        while (pos + take < line.size() && take > 1 &&
               (static_cast<unsigned char>(line[pos + take]) & 0xC0) == 0x80) {
            --take;
        }
        out.append(line.substr(pos, take)).append("\r\n");
        pos += take;
        if (pos >= line.size()) {
            return;
        }
        out += ' ';
        room = 74;
    }
}

// A text value escaped as vCard 3.0 and 4.0 want it.
void appendEscapedValue(std::string& out, std::string_view value) {
    // Works on one component at a time. The caller adds the ';' between components itself, since
    // one passed through here would lose its meaning as a separator.
    for (const char c : value) {
        if (c == ',' || c == ';' || c == '\\') {
            out += '\\';
        }
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
}

// Quoted-printable as 2.1 writers make it: bytes above 127, '=' and line breaks as =XX, and a
// soft line break ("=" at the end of the line) before 76 characters.
void appendQuotedPrintable(std::string& out, std::string_view head, std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    // The property name and its parameters count towards the length of the first line.
    std::string line(head);
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        std::string piece;
        if (u >= 128 || c == '=' || c == '\n') {
            // One byte becomes three characters: "ü" in UTF-8 is =C3=BC, in ISO-8859-1 it is =FC.
            // A ';' stays as it is, so the separators in `value` still part its components.
            piece = {'=', hex[u >> 4], hex[u & 0xF]};
        } else {
            piece = c;
        }
        // The limit of 75 leaves one place for the '=' of the soft break. A piece moves to the
        // next line whole, so an =XX is never cut in two.
        if (line.size() + piece.size() > 75) {
            out.append(line).append("=\r\n");
            line.clear();
            // A blank at the start of the next line would read as a folded line.
            if (c == ' ') {
                piece = "=20";
            }
        }
        line += piece;
    }
    out.append(line).append("\r\n");
}

// UTF-8 text as ISO-8859-1, for the characters that set has; false when one is missing.
bool toLatin1(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            // ASCII is the same byte in both sets.
            out += text[i];
        } else if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[++i]);
            // UTF-8 writes U+0080 to U+00FF as C2 or C3 and one more byte. The low two bits of the
            // first become the top two of the result: "ü" is C3 BC, so 3 << 6 is C0, and C0 | 3C
            // gives FC.
            out += static_cast<char>(((u & 0x03) << 6) | (next & 0x3F));
        } else {
            // `out` then holds the characters converted so far, so a caller must not use it after
            // false.
            return false;
        }
    }
    return true;
}

// Picks one of three layouts: +39 3xx xxxxxxx, (xxx) 555-xxxx or 0xx xxx xxxx.
void appendPhone(Random& random, std::string& out) {
    switch (random.below(3)) {
        case 0:
            out.append("+39 3");
            appendNumber(out, random.below(100), 2);
            out += ' ';
            appendNumber(out, random.below(10000000), 7);
            break;
        case 1:
            out += '(';
            // Runs from 200 to 999, so the area code never starts with a zero.
            appendNumber(out, 200 + random.below(800), 3);
            out.append(") 555-");
            appendNumber(out, random.below(10000), 4);
            break;
        default:
            out += '0';
            appendNumber(out, random.below(100), 2);
            out += ' ';
            appendNumber(out, random.below(1000), 3);
            out += ' ';
            appendNumber(out, random.below(10000), 4);
    }
}

void appendNote(Random& random, std::string& out) {
    const std::uint32_t sentences = 2 + random.below(5);
    for (std::uint32_t i = 0; i < sentences; ++i) {
        if (i > 0) {
            // About one gap in three is a line break, which the card must encode: as \n in 3.0 and
            // 4.0, as =0A in 2.1.
            out += random.below(3) == 0 ? '\n' : ' ';
        }
        out.append(pick(random, noteSentences));
    }
}

// Writes `chunk` to `out` once it holds about `full` bytes, or when `last`: false when the write
// fails. `bytes` counts what was written; the chunk is emptied.
bool writeChunk(std::FILE* out, std::string& chunk, std::size_t full, bool last,
                std::uint64_t& bytes) {
    if (chunk.size() < full && !last) {
        return true;
    }
    // A short write counts as a failure. `bytes` then leaves out even the part that was taken, and
    // the chunk keeps its content.
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
        return false;
    }
    bytes += chunk.size();
    chunk.clear();
    return true;
}

}  // namespace

// This is SplitMix64. The state moves by a fixed odd step and passes through all 2^64 values
// before it repeats; the lines below scramble a copy of it. Unsigned overflow wraps, which the
// method relies on, and any seed works, zero included.
std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Builds six lines: name, street, town, phone, e-mail and date of birth, with a note as a seventh
// in about one entry of four. The closing '|' is left to writeFriends().
void appendFriend(Random& random, std::string& out) {
    const std::string_view first = pick(random, firstNames);
    const std::string_view last = pick(random, lastNames);
    out.append(first).append(" ").append(last).append("\n");

    appendNumber(out, 1 + random.below(180), random.below(3) == 0 ? 1 : 2);
    // About one entry in 500 gets the rare street, so 100000 friends hold some 200 of them.
    // writeFriends() counts the exact number.
    out.append(" ").append(random.below(500) == 0 ? std::string_view(rareStreet)
                                                  : pick(random, streets));
    out.append("\n").append(pick(random, towns)).append("\n");

    if (random.below(2) == 0) {
        out.append("tel. 0");
        appendNumber(out, random.below(100), 2);
        out.append(" ");
        appendNumber(out, random.below(10000000), 7);
    } else {
        out.append("mobile +39 3");
        appendNumber(out, random.below(100), 2);
        out.append(" ");
        appendNumber(out, random.below(10000000), 7);
    }
    out.append("\n");

    appendMailName(out, first);
    out.append(".");
    appendMailName(out, last);
    out.append("@").append(pick(random, domains)).append("\n");

    out.append("born ");
    // Stopping at day 28 keeps the date valid in every month. The years run from 1940 to 2005.
    appendNumber(out, 1 + random.below(28), 2);
    out.append(" ").append(pick(random, months)).append(" ");
    appendNumber(out, 1940 + random.below(66), 4);

    if (random.below(4) == 0) {
        out.append("\n").append(pick(random, notes));
    }
    // Now and then the text ends with the line break that was typed last.
    if (random.below(8) == 0) {
        out.append("\n");
    }
}

Written writeFriends(std::FILE* out, std::uint64_t friends, std::uint64_t seed) {
    Random random(seed);
    Written written;
    std::string chunk;
    chunk.reserve(std::size_t{1} << 20);
    const std::size_t rareLength = std::strlen(rareStreet);
    for (std::uint64_t i = 0; i < friends; ++i) {
        const std::size_t start = chunk.size();
        appendFriend(random, chunk);
        // The search starts at this entry, because the chunk still holds earlier ones that would
        // be counted again.
        if (std::string_view(chunk).substr(start).find(std::string_view(rareStreet, rareLength)) !=
            std::string_view::npos) {
            ++written.rare;
        }
        chunk += '|';
        ++written.friends;
        // Written from 1024 bytes below the reserved 1 MiB, so an entry of up to 1024 bytes with
        // its '|' fits without the chunk growing. The last friend forces out whatever is left.
        if (!writeChunk(out, chunk, (std::size_t{1} << 20) - 1024, i + 1 == friends,
                        written.bytes)) {
            written.ok = false;
            return written;
        }
    }
    // fwrite() may only have filled the stream's buffer, so an error such as a full disk can first
    // show here. The stream stays open for the caller.
    if (std::fflush(out) != 0) {
        written.ok = false;
    }
    return written;
}

// Draws the values that all versions share first, then writes them in the syntax of the version
// that `kind` chose. `number` is the card's place in the file, counted from 1.
void appendVcard(Random& random, std::uint64_t number, std::string& out) {
    const std::uint32_t kind = random.below(100);  // below 80: 3.0, below 90: 2.1, else 4.0
    const bool other = random.below(10) == 0;
    const std::string_view first = other ? pick(random, otherFirstNames) : pick(random, firstNames);
    const std::string_view last = other ? pick(random, otherLastNames) : pick(random, lastNames);
    std::string name;
    name.append(first).append(" ").append(last);
    // The e-mail address carries the card's number: every card is another friend.
    std::string mail;
    appendMailName(mail, first);
    // A name without ASCII letters would leave nothing before the number: card 17 for "Дмитрий
    // Иванов" gets contact.17 in front of the '@'.
    mail += mail.empty() ? "contact." : ".";
    appendMailName(mail, last);
    mail += std::to_string(number);
    mail.append("@").append(pick(random, domains));
    std::string work;
    if (random.below(2) == 0) {
        appendMailName(work, first);
        work += work.empty() ? "office" : "";
        // Unlike the home address, this one can recur: cards 5 and 1005 of two Annas may both have
        // anna5.
        work += std::to_string(number % 1000);
        work.append("@work.").append(pick(random, domains));
    }
    std::string street;
    appendNumber(street, 1 + random.below(180), random.below(3) == 0 ? 1 : 2);
    street.append(" ").append(pick(random, streets));
    const std::string_view town = pick(random, towns);
    // "20121 Milano" has a postal code in front; "London SW1A 1AA" is written whole.
    const bool coded = town[0] >= '0' && town[0] <= '9';
    const std::size_t space = town.find(' ');
    // "20121 Milano" gives the code 20121 and the city Milano. A town without a leading digit
    // leaves the code empty, and its place in ADR stays empty too.
    const std::string_view code = coded ? town.substr(0, space) : std::string_view();
    const std::string_view city = coded ? town.substr(space + 1) : town;
    const std::string_view country = pick(random, countries);
    std::string phones[3];
    const std::uint32_t phoneCount = 1 + random.below(3);
    for (std::uint32_t i = 0; i < phoneCount; ++i) {
        appendPhone(random, phones[i]);
    }
    // The rows follow the syntaxes 3.0, 2.1 and 4.0 in that order, not by number. The column is
    // the phone's index, so the first is the mobile, the second home and the third work.
    const char* phoneTypes[3][3] = {{"CELL", "HOME,VOICE", "WORK,VOICE"},
                                    {"CELL;VOICE", "HOME;VOICE", "WORK;VOICE"},
                                    {"cell", "\"home,voice\"", "\"work,voice\""}};
    std::string firm;
    std::string title;
    if (random.below(3) == 0) {
        firm = pick(random, firms);
        if (random.below(2) == 0) {
            title = pick(random, titles);
        }
    }
    std::string birthday;
    if (random.below(2) == 0) {
        appendNumber(birthday, 1940 + random.below(66), 4);
        birthday += '-';
        appendNumber(birthday, 1 + random.below(12), 2);
        birthday += '-';
        appendNumber(birthday, 1 + random.below(28), 2);
    }
    std::string note;
    if (random.below(3) == 0) {
        appendNote(random, note);
    }
    const bool photo = random.below(50) == 0;
    std::string line;

    out.append("BEGIN:VCARD\r\n");
    if (kind >= 80 && kind < 90) {
        // vCard 2.1, as older phones and Outlook write it: parameters without names,
        // quoted-printable, now and then a name in ISO-8859-1.
        out.append("VERSION:2.1\r\n");
        std::string latinFirst;
        std::string latinLast;
        // The last condition keeps ISO-8859-1 for names that need it: the sizes differ only when a
        // two-byte character shrank to one. "Zoë Müller" is 12 bytes in UTF-8 and 10 here, while
        // "Anna Rossi" is 10 in both and stays UTF-8.
        const bool latin1 = random.below(4) == 0 && toLatin1(first, latinFirst) &&
                            toLatin1(last, latinLast) &&
                            name.size() != latinFirst.size() + 1 + latinLast.size();
        if (latin1) {
            // N has five components, family name first; the last three stay empty.
            appendQuotedPrintable(out, "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:",
                                  latinLast + ";" + latinFirst + ";;;");
            appendQuotedPrintable(out, "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:",
                                  latinFirst + " " + latinLast);
        } else {
            appendQuotedPrintable(out, "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:",
                                  std::string(last) + ";" + std::string(first) + ";;;");
            appendQuotedPrintable(out, "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", name);
        }
        for (std::uint32_t i = 0; i < phoneCount; ++i) {
            out.append("TEL;")
                .append(phoneTypes[1][i])
                .append(":")
                .append(phones[i])
                .append("\r\n");
        }
        out.append("EMAIL;PREF;INTERNET:").append(mail).append("\r\n");
        if (!work.empty()) {
            out.append("EMAIL;WORK;INTERNET:").append(work).append("\r\n");
        }
        // ADR has seven components. The first two and the region, between city and postal code,
        // stay empty, but their ';' must be there or the later ones would shift.
        appendQuotedPrintable(out, "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:",
                              ";;" + street + ";" + std::string(city) + ";;" + std::string(code) +
                                  ";" + std::string(country));
        if (!birthday.empty()) {
            out.append("BDAY:").append(birthday).append("\r\n");
        }
        if (!note.empty()) {
            appendQuotedPrintable(out, "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", note);
        }
    } else {
        const bool four = kind >= 90;
        out.append(four ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
        if (random.below(2) == 0) {
            out.append("PRODID:-//Apple Inc.//iPhone OS 17.4//EN\r\n");
        }
        line = "N:";
        appendEscapedValue(line, last);
        line += ';';
        appendEscapedValue(line, first);
        line += ";;;";
        appendFolded(out, line);
        line = "FN:";
        appendEscapedValue(line, name);
        appendFolded(out, line);
        if (!firm.empty()) {
            appendFolded(out, "ORG:" + firm);
        }
        if (!title.empty()) {
            line = "TITLE:";
            appendEscapedValue(line, title);
            appendFolded(out, line);
        }
        out.append(four ? "EMAIL;TYPE=home:" : "EMAIL;TYPE=INTERNET,HOME:")
            .append(mail)
            .append("\r\n");
        if (!work.empty()) {
            out.append(four ? "EMAIL;TYPE=work:" : "EMAIL;TYPE=INTERNET,WORK:")
                .append(work)
                .append("\r\n");
        }
        for (std::uint32_t i = 0; i < phoneCount; ++i) {
            if (four) {
                out.append("TEL;VALUE=uri;TYPE=").append(phoneTypes[2][i]).append(":tel:");
            } else {
                out.append("TEL;TYPE=").append(phoneTypes[0][i]).append(":");
            }
            out.append(phones[i]).append("\r\n");
        }
        // The label is tied to the address by the shared group name item1, so both lines must
        // carry it. For 4.0 the test stops at `four` and draws nothing.
        const bool labelled = !four && random.below(4) == 0;
        line =
            labelled ? "item1.ADR;TYPE=HOME:;;" : (four ? "ADR;TYPE=home:;;" : "ADR;TYPE=HOME:;;");
        appendEscapedValue(line, street);
        line += ';';
        appendEscapedValue(line, city);
        line += ";;";
        appendEscapedValue(line, code);
        line += ';';
        appendEscapedValue(line, country);
        appendFolded(out, line);
        if (labelled) {
            out.append("item1.X-ABLabel:_$!<Home>!$_\r\n");
        }
        if (!birthday.empty()) {
            out.append("BDAY:").append(birthday).append("\r\n");
        }
        if (random.below(8) == 0) {
            out.append("URL:https://www.").append(pick(random, domains)).append("/~");
            appendMailName(out, first);
            out.append("\r\n");
        }
        if (!note.empty()) {
            line = "NOTE:";
            appendEscapedValue(line, note);
            appendFolded(out, line);
        }
    }
    if (photo) {
        // A few KB of base64, as a small JPEG gives.
        line = kind >= 80 && kind < 90
                   ? "PHOTO;ENCODING=BASE64;TYPE=JPEG:"
                   : (kind >= 90 ? "PHOTO:data:image/jpeg;base64," : "PHOTO;ENCODING=b;TYPE=JPEG:");
        line.append("/9j/4AAQSkZJRgABAQAA");
        // Gives 1500 to 4496 letters in steps of four. With the 20 letters in front the total
        // stays a multiple of four, so the base64 needs no '=' at its end.
        const std::uint32_t length = 1500 + 4 * random.below(750);
        for (std::uint32_t i = 0; i < length; ++i) {
            line += base64Letters[random.below(64)];
        }
        appendFolded(out, line);
    }
    out.append("UID:");
    // Card 42 gets 00000042. The remainder is taken before the cast, so a large number is cut to
    // its last eight digits rather than wrapped at 32 bits.
    appendNumber(out, static_cast<std::uint32_t>(number % 100000000), 8);
    out.append("-q0rv-");
    appendNumber(out, random.below(100000000), 8);
    out.append("\r\nREV:2024-03-");
    appendNumber(out, 1 + random.below(28), 2);
    out.append("T12:00:00Z\r\nEND:VCARD\r\n");
}

WrittenCards writeVcards(std::FILE* out, std::uint64_t cards, std::uint64_t seed) {
    Random random(seed);
    WrittenCards written;
    std::string chunk;
    chunk.reserve(std::size_t{1} << 20);
    for (std::uint64_t i = 0; i < cards; ++i) {
        const std::size_t start = chunk.size();
        appendVcard(random, i + 1, chunk);
        // The word in capitals occurs in no table, so finding it from `start` on means that this
        // card has a photo.
        if (chunk.find("PHOTO", start) != std::string::npos) {
            ++written.photos;
        }
        ++written.cards;
        // The margin is wider than for friends because a photo alone can take more than 4 KB.
        if (!writeChunk(out, chunk, (std::size_t{1} << 20) - 16384, i + 1 == cards,
                        written.bytes)) {
            written.ok = false;
            return written;
        }
    }
    if (std::fflush(out) != 0) {
        written.ok = false;
    }
    return written;
}

}  // namespace bench
