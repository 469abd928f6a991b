#include "search/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/data_format.h"
#include "store/record_stream.h"

namespace search {

std::uint64_t dataFileLength(const char* path, int dir) {
    // O_NONBLOCK: a pipe under the data file's name must not hold the program up.
    const int fd = ::openat(dir, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::uint64_t length = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 0) {
            length = static_cast<std::uint64_t>(end);
        }
    }
    ::close(fd);
    return length;
}

std::uint64_t countRecords(const char* path, int dir) {
    store::RecordStream stream;
    stream.open(dir, path);
    // The records that the reading rule gives with the stream still good; the read that meets
    // the end of the file (or a final piece, or an error) is no record. Counted in blocks, as
    // fast as the file can be read.
    const std::uint64_t records = stream.skipToEnd();
    if (stream.isOpen()) {
        stream.close();
    }
    return records;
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

std::string fileInfoText(const store::Folder& folder) {
    const std::uint64_t length = dataFileLength(store::dataFileName, folder.fd());
    return fileInfoText(length, countRecords(store::dataFileName, folder.fd()));
}

}  // namespace search
