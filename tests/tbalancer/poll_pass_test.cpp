#include "tbalancer/poll_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

struct TReceivedCase {
  const char* Label;
  std::string Bytes;
  std::string Text;
};

TEST(ReceivedTextTest, EndsAtTheFirstZeroByteAndIsCutAtTheBound) {
  const std::string atBound(kMaxReceivedBytes, 'A');
  const std::vector<TReceivedCase> cases = {
      {"with its zero byte", std::string("45\0", 3), "45"},
      {"without a zero byte", "45", "45"},
      {"only a zero byte", std::string(1, '\0'), ""},
      {"no bytes", "", ""},
      {"bytes after the zero byte", std::string("a\0b", 3), "a"},
      {"control bytes and high bytes kept", "\x01\r\n\t\xB0\xFF", "\x01\r\n\t\xB0\xFF"},
      {"as long as the bound", atBound, atBound},
      {"as long as the bound, then its zero byte", atBound + '\0', atBound},
      {"longer than the bound", atBound + "BBBB", atBound},
      {"megabytes", std::string(4 * 1024 * 1024, 'C'), std::string(kMaxReceivedBytes, 'C')},
      {"a zero byte beyond the bound", atBound + "B" + '\0', atBound},
  };
  for (const TReceivedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto* data = reinterpret_cast<const unsigned char*>(c.Bytes.data());
    EXPECT_EQ(ReceivedText(data, c.Bytes.size()), c.Text);
  }
}

}  // namespace
}  // namespace vantorel
