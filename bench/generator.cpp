#include "bench/generator.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

namespace bench {

namespace {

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

template <typename T, std::size_t N>
std::string_view pick(Random& random, const T (&list)[N]) {
    return list[random.below(static_cast<std::uint32_t>(N))];
}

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
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + ('a' - 'A'));
        } else if (c >= 'a' && c <= 'z') {
            out += c;
        }
    }
}

}  // namespace

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void appendFriend(Random& random, std::string& out) {
    const std::string_view first = pick(random, firstNames);
    const std::string_view last = pick(random, lastNames);
    out.append(first).append(" ").append(last).append("\n");

    appendNumber(out, 1 + random.below(180), random.below(3) == 0 ? 1 : 2);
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
        if (std::string_view(chunk).substr(start).find(std::string_view(rareStreet, rareLength)) !=
            std::string_view::npos) {
            ++written.rare;
        }
        chunk += '|';
        ++written.friends;
        if (chunk.size() >= (std::size_t{1} << 20) - 1024 || i + 1 == friends) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
                written.ok = false;
                return written;
            }
            written.bytes += chunk.size();
            chunk.clear();
        }
    }
    if (std::fflush(out) != 0) {
        written.ok = false;
    }
    return written;
}

}  // namespace bench
