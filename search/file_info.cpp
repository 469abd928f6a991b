#include "search/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/record_stream.h"

namespace search {

std::uint64_t dataFileLength(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::uint64_t length = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 0) {
            length = static_cast<std::uint64_t>(end);
        }
    }
    ::close(fd);
    return length;
}

std::uint64_t countRecords(const char* path) {
    store::RecordStream stream;
    stream.open(path);
    // Every pass applies the reading rule once; the pass that stops the loop met the end of the
    // file (or a final piece, or an error) and is no record.
    std::uint64_t passes = 0;
    do {
        (void)stream.next();
        ++passes;
    } while (stream.good());
    if (stream.isOpen()) {
        stream.close();
    }
    return passes - 1;
}

std::string fileInfoText(std::uint64_t length, std::uint64_t records) {
    std::string text = "DATA FILE INFO:\nLength: ";
    text += std::to_string(length);
    text += " bytes\nNumber of \"friends\": ";
    text += std::to_string(records);
    text += "\nBytes used per \"friend\" on avarage: ";
    text += records == 0 ? std::string("0") : std::to_string(length / records);
    text += " bytes.";
    return text;
}

std::string fileInfoText(const char* path) {
    const std::uint64_t length = dataFileLength(path);
    return fileInfoText(length, countRecords(path));
}

}  // namespace search
