#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillotron {
namespace {

std::string DigestOf(std::string_view text) {
  return Sha256Hex({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// The test vectors of FIPS 180-2: no bytes, one block, and a message whose
// padding takes a second block.
TEST(Sha256, GivesTheStandardsDigestsInLowerCaseHex) {
  struct Case {
    std::string message;
    const char* digest;
  };
  for (const Case& c :
       {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    EXPECT_EQ(DigestOf(c.message), c.digest) << c.message.size() << " bytes";
  }
}

}  // namespace
}  // namespace quillotron
