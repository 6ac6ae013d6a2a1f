#pragma once

#include "documents/infrastructure/document_file_writer.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace tallyra::test {

// While it lives, the disk that takes exported documents is full, as the system tells it: a
// document's first write puts part of its bytes on the disk and the next fails with ENOSPC. The
// folders and the hidden reservations are still created, as on a disk with a few blocks left.
class FullDiskForDocuments {
public:
    FullDiskForDocuments() { tallyra::detail::setDocumentWriteCall(&writeUntilFull); }
    ~FullDiskForDocuments() { tallyra::detail::setDocumentWriteCall(nullptr); }
    FullDiskForDocuments(const FullDiskForDocuments&) = delete;
    FullDiskForDocuments& operator=(const FullDiskForDocuments&) = delete;

    // Documents that met the full disk so far.
    static int refusals() { return s_refusals.load(); }

private:
    static ssize_t writeUntilFull(int fd, const void* data, size_t size)
    {
        if (s_partlyWritten.exchange(-1) == fd) {
            s_refusals.fetch_add(1);
            errno = ENOSPC;
            return -1;
        }
        if (size <= 1) {
            s_refusals.fetch_add(1);
            errno = ENOSPC;
            return -1;
        }
        s_partlyWritten.store(fd);
        return ::write(fd, data, size / 2);
    }

    static inline std::atomic<int> s_partlyWritten{-1};
    static inline std::atomic<int> s_refusals{0};
};

} // namespace tallyra::test
