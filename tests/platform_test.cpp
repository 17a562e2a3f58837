// The portable part of the platform layer: the map from C library error
// numbers to refusals that the POSIX system and the memory platform share.
#include "textrecord/platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using textrecord::Refusal;
using textrecord::refusal_of_errno;

TEST(Platform, RefusalOfEachErrnoValue) {
    struct Case {
        int error;
        const char* name;
        Refusal expected;
    };
    static const Case cases[] = {
        {0, "0", Refusal::none},
        {ENOENT, "ENOENT", Refusal::not_found},
        {ENOTDIR, "ENOTDIR", Refusal::not_found},
        {EACCES, "EACCES", Refusal::denied},
        {EPERM, "EPERM", Refusal::denied},
        {EISDIR, "EISDIR", Refusal::denied},
        {EROFS, "EROFS", Refusal::write_protected},
        {ETXTBSY, "ETXTBSY", Refusal::write_protected},
        {EEXIST, "EEXIST", Refusal::exists},
        {ENXIO, "ENXIO", Refusal::no_device},
        {ENODEV, "ENODEV", Refusal::no_device},
        {ENAMETOOLONG, "ENAMETOOLONG", Refusal::bad_name},
        {EINVAL, "EINVAL", Refusal::bad_name},
        {EILSEQ, "EILSEQ", Refusal::bad_name},
        {EMFILE, "EMFILE", Refusal::too_many_open},
        {ENFILE, "ENFILE", Refusal::too_many_open},
        {ENOSPC, "ENOSPC", Refusal::no_space},
#ifdef EDQUOT
        {EDQUOT, "EDQUOT", Refusal::no_space},
#endif
        {EFBIG, "EFBIG", Refusal::no_space},
        {ENOMEM, "ENOMEM", Refusal::no_memory},
        // Another process holding the file, a failing disk: nothing the
        // run can tell the user more about than the system's own text.
        {EAGAIN, "EAGAIN", Refusal::other},
        {EIO, "EIO", Refusal::other},
        {EBADF, "EBADF", Refusal::other},
        {-1, "-1", Refusal::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of_errno(c.error), c.expected);
    }
}

}  // namespace
