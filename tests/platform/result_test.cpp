// The numbers users are shown for errors: they are stable, so each kind of error keeps the
// number it had, and no errno is mistaken for a table-store number.
#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/table_store.h"

namespace talvo {
namespace {

struct NumberCase {
  const char* name;
  Error error;
  int number;
  bool needsRepair;
};

class ErrorNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ErrorNumberTest, IsTheNumberTheUserSees) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(ErrorNumber(c.error), c.number);
  EXPECT_EQ(platform::NeedsRepair(c.error), c.needsRepair);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorNumberTest,
    ::testing::Values(NumberCase{"StoreKeepsItsNumber",
                                 Error::Store(platform::kStoreDuplicateKey, "d"), 86, false},
                      NumberCase{"StoreNeedsRepair", Error::Store(platform::kStoreNeedsRepair, "r"),
                                 88, true},
                      NumberCase{"FullDisk", Error::File(ENOSPC, "w"), 61, false},
                      NumberCase{"QuotaExceeded", Error::File(EDQUOT, "w"), 61, false},
                      NumberCase{"ReadOnlyFileSystem", Error::File(EROFS, "w"), 70, false},
                      NumberCase{"NoPermission", Error::File(EACCES, "o"), 70, false},
                      NumberCase{"DeviceError", Error::File(EIO, "r"), 57, false},
                      NumberCase{"MissingFile", Error::File(ENOENT, "o"), 53, false},
                      NumberCase{"UnknownErrno", Error::File(0, "w"), 75, false},
                      // errno 88 on Linux is not a socket: the file failed, nothing needs repair.
                      NumberCase{"ErrnoThatLooksLikeRepair", Error::File(88, "s"), 75, false},
                      NumberCase{"MalformedFile", Error::Format("h"), 75, false},
                      NumberCase{"ProgramNotFound", Error::Child(ENOENT, "c"), 127, false},
                      NumberCase{"ProgramCannotRun", Error::Child(EACCES, "c"), 126, false},
                      NumberCase{"Refusal", Error::Refused("n"), 0, false}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvo
