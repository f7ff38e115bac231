// The codecs against independent implementations: python3's hashlib, hmac
// and base64, openssl dgst and coreutils base64, on random inputs of every
// length around the 64-byte block (0 to 130 bytes) and of 1 MiB.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/codec/base64.h"
#include "common/codec/hex.h"
#include "common/codec/hmacmd5.h"
#include "common/codec/md5.h"
#include "common/codec/tests/peer.h"

namespace {



// Feeds the same random samples to the codecs and to external programs and compares the results as
// text. The sample list is built once for the suite, then written to a fresh temporary directory
// before each test, as files d, t and k plus the sample's index. The tests start a peer on those
// files through zovtest::Run, require exit code 0, and compare its output with the Our... helpers,
// which wrap the codec calls. Text and key hold no NUL because HmacMd5Hex takes them as C strings.
struct Sample {
    std::string data; // any bytes, for MD5 and Base64
    std::string text; // no NUL, for HMAC
    std::string key;  // no NUL, for HMAC
};

class CodecPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A fixed seed, and braced lists that evaluate left to right, give the same samples on
        // every run.
        std::mt19937 rng(2104);
        auto bytes = [&](size_t n, bool noNul) {
            std::string s(n, '\0');
            // 1 + rng() % 255 lies in 1 to 255, so a NUL cannot occur.
            for (char& c : s) c = static_cast<char>(noNul ? 1 + rng() % 255 : rng() % 256);
            return s;
        };
        samples_ = new std::vector<Sample>;
        // As 131 is prime, (n * 7) % 131 takes each length from 0 to 130 once, in another order
        // than the data and key: n = 20 gives a text of 140 % 131 = 9 bytes.
        for (size_t n = 0; n <= 130; ++n) samples_->push_back({bytes(n, false), bytes((n * 7) % 131, true), bytes(n, true)});
        // The large sample comes last, at index 131, with a key longer than one block.
        samples_->push_back({bytes(1 << 20, false), bytes(1 << 20, true), bytes(100, true)});
    }
    static void TearDownTestSuite()
    {
        delete samples_;
        samples_ = nullptr;
    }

    void SetUp() override
    {
        // GoogleTest builds a new fixture object for each test, and dir_ with it, so the files
        // have to be written again each time.
        for (size_t i = 0; i < samples_->size(); ++i) {
            const Sample& s = (*samples_)[i];
            zovtest::WriteFile(DataFile(i), s.data);
            zovtest::WriteFile(dir_.File("t" + std::to_string(i)), s.text);
            zovtest::WriteFile(dir_.File("k" + std::to_string(i)), s.key);
        }
    }

    std::string DataFile(size_t i) const { return dir_.File("d" + std::to_string(i)); }
    std::string TextFile(size_t i) const { return dir_.File("t" + std::to_string(i)); }

    static std::string OurMd5(const std::string& data)
    {
        unsigned char digest[16];
        Md5Digest(data.data(), static_cast<unsigned>(data.size()), digest);
        char hex[33];
        DigestToHex(digest, hex);
        return hex;
    }
    static std::string OurHmac(const Sample& s)
    {
        char hex[33];
        HmacMd5Hex(s.text.c_str(), s.key.c_str(), hex);
        return hex;
    }
    static std::string OurBase64(const std::string& data)
    {
        // Four characters for each started group of three bytes, plus the NUL: 4 bytes need 4 * (6
        // / 3) + 1 = 9.
        std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
        const int n = Base64Encode(data.data(), static_cast<int>(data.size()), out.data(), static_cast<int>(out.size()));
        // The returned count leaves out the NUL, so it is one less than the exact buffer size.
        EXPECT_EQ(n, static_cast<int>(out.size()) - 1);
        // A failed EXPECT does not stop the function, and a negative count cast to size_t would
        // ask for an enormous string.
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    static std::string OurDecode(const std::string& text)
    {
        // Decoding yields at most three bytes for four characters, so the text's own length is
        // room enough.
        std::string out(text.size(), '\0');
        const int n = Base64Decode(text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
        EXPECT_GE(n, 0);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    // The first blank-separated word of openssl's "-r" output.
    static std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

    // Shared by the suite's tests; valid from SetUpTestSuite to TearDownTestSuite.
    static std::vector<Sample>* samples_;
    zovtest::TempDir dir_;
};

std::vector<Sample>* CodecPeers::samples_ = nullptr;

TEST_F(CodecPeers, AgreeWithPython)
{
    // One process handles all samples and prints one line for each: MD5, HMAC and Base64. A "-"
    // stands for the empty Base64 of sample 0, so that the line still has three words.
    const auto peer = zovtest::Run({zovtest::Python(), "-c",
                           "import base64,hashlib,hmac,sys\n"
                           "d=sys.argv[1]\n"
                           "for i in range(int(sys.argv[2])):\n"
                           "  data=open(f'{d}/d{i}','rb').read()\n"
                           "  text=open(f'{d}/t{i}','rb').read()\n"
                           "  key=open(f'{d}/k{i}','rb').read()\n"
                           "  print(hashlib.md5(data).hexdigest(), hmac.new(key,text,'md5').hexdigest(),\n"
                           "        base64.b64encode(data).decode() or '-')\n",
                           dir_.path(), std::to_string(samples_->size())});
    ASSERT_EQ(peer.exitCode, 0);
    const auto lines = zovtest::SplitLines(peer.out);
    // Must hold before the loop, which indexes lines by sample number.
    ASSERT_EQ(lines.size(), samples_->size());
    for (size_t i = 0; i < samples_->size(); ++i) {
        const Sample& s = (*samples_)[i];
        SCOPED_TRACE("sample " + std::to_string(i) + " of " + std::to_string(s.data.size()) + " bytes, key of " +
                     std::to_string(s.key.size()));
        const std::string base64 = OurBase64(s.data);
        EXPECT_EQ(lines[i], OurMd5(s.data) + " " + OurHmac(s) + " " + (base64.empty() ? "-" : base64));
    }
}

TEST_F(CodecPeers, AgreeWithOpenssl)
{
    for (size_t i = 0; i < samples_->size(); ++i) {
        const Sample& s = (*samples_)[i];
        SCOPED_TRACE("sample " + std::to_string(i) + " key of " + std::to_string(s.key.size()) + " bytes");
        const auto md5 = zovtest::Run({"openssl", "dgst", "-md5", "-r", DataFile(i)});
        ASSERT_EQ(md5.exitCode, 0);
        EXPECT_EQ(FirstWord(md5.out), OurMd5(s.data));
        // The key travels as a command-line argument, which could not carry a NUL either; sample 0
        // passes an empty one.
        const auto hmac = zovtest::Run({"openssl", "dgst", "-md5", "-hmac", s.key, "-r", TextFile(i)});
        ASSERT_EQ(hmac.exitCode, 0);
        EXPECT_EQ(FirstWord(hmac.out), OurHmac(s));
    }
}

// coreutils both ways: its unwrapped text equals ours, and ours decodes its
// text wrapped at 76 columns (line breaks skipped) back to the data.
TEST_F(CodecPeers, AgreeWithCoreutilsBase64)
{
    for (size_t i = 0; i < samples_->size(); ++i) {
        const Sample& s = (*samples_)[i];
        SCOPED_TRACE("sample " + std::to_string(i) + " of " + std::to_string(s.data.size()) + " bytes");
        const auto flat = zovtest::Run({"base64", "-w", "0", DataFile(i)});
        ASSERT_EQ(flat.exitCode, 0);
        EXPECT_EQ(flat.out, OurBase64(s.data));
        const auto wrapped = zovtest::Run({"base64", DataFile(i)});
        ASSERT_EQ(wrapped.exitCode, 0);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 1 MiB of binary data.
        EXPECT_TRUE(OurDecode(wrapped.out) == s.data);
    }
}

} // namespace
