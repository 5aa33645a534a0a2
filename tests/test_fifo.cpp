// Byte FIFO and the bracket-command reader.
#include "App/Fifo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks two things on in-memory text: the splitting of a command stream into bracketed groups and
// fields, and a byte ring buffer with its line and console helpers. ReadAll drives the group
// reader over a whole string and keeps result and text per call, so a test can compare the
// sequence; other tests hold the cursor themselves, because where it stops after a refusal matters
// too. The ring tests set the read and write counters directly to reach the wrap points, and clear
// the buffer between stages so that leftovers do not count.
struct Read {
    int result;
    std::string text;
};

std::vector<Read> ReadAll(const char* text)
{
    std::string copy(text);
    char* cur = copy.data();
    std::vector<Read> out;
    char str[CMD_BUFF_SIZE];
    // The guard ends the loop after 20 calls should the reader stop advancing. A group that ends
    // exactly at the terminator returns 1, so one more call follows and adds the final -1, which
    // is why two groups give three entries.
    for (int guard = 0; guard < 20; ++guard) {
        int r = ReadFifoOneCmd(&cur, str);
        out.push_back({r, str});
        if (r != 1 && *cur == '\0')
            break;
    }
    return out;
}

}  // namespace

TEST(BracketReader, Sequences)
{
    auto r = ReadAll("\r\n[SN:123]\r\n[CH:0]");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].result, 1);
    EXPECT_EQ(r[0].text, "\r\n[SN:123]");
    EXPECT_EQ(r[1].result, 1);
    EXPECT_EQ(r[1].text, "\r\n[CH:0]");
    EXPECT_EQ(r[2].result, -1);

    std::string t = "abc]rest";
    char* cur = t.data();
    char str[CMD_BUFF_SIZE];
    EXPECT_EQ(ReadFifoOneCmd(&cur, str), -1);
    EXPECT_STREQ(cur, "rest");

    // A second '[' before the closing one refuses the first group and leaves the cursor just
    // behind that '['. What remains, "B:2]", has lost its opening bracket and is refused in turn.
    t = "[A:1[B:2]";
    cur = t.data();
    EXPECT_EQ(ReadFifoOneCmd(&cur, str), -1);
    EXPECT_STREQ(cur, "B:2]");
    EXPECT_EQ(ReadFifoOneCmd(&cur, str), -1);
    EXPECT_STREQ(cur, "");
}

TEST(BracketReader, OverlongGroupIsRefusedWithinTheBuffer)
{
    std::string t = "[K:" + std::string(500, '9') + "][N:1]";
    char* cur = t.data();
    // The 16 extra bytes are a guard zone filled with 0x55, so a write at index CMD_BUFF_SIZE
    // shows up.
    char str[CMD_BUFF_SIZE + 16];
    std::memset(str, 0x55, sizeof str);
    EXPECT_EQ(ReadFifoOneCmd(&cur, str), -1);
    EXPECT_EQ(str[CMD_BUFF_SIZE], 0x55) << "wrote past the caller's buffer";
    EXPECT_LT(std::strlen(str), static_cast<size_t>(CMD_BUFF_SIZE));
    // Reading resumes after the refused bytes; the tail of the long group is
    // refused too, the next group reads normally.
    int r = 0;
    for (int i = 0; i < 10 && *cur; ++i)
        if ((r = ReadFifoOneCmd(&cur, str)) == 1)
            break;
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(str, "[N:1]");
}

TEST(BracketReader, LoadCMdFields)
{
    struct Case { const char* text; const char* split; int max; int result; std::vector<std::string> fields; };
    // With max 8, a name plus seven values just fits, while an eighth value makes nine fields and
    // is refused. A missing separator, an empty field or an absent bracket also gives 0.
    const Case cases[] = {
        {"[MAX_Vpp:1e6,20]", ":,", 8, 1, {"MAX_Vpp", "1e6", "20"}},
        {"[SN]", ":,", 8, 0, {}},
        {"[A::B]", ":,", 8, 0, {}},
        {"[ T : DC ]", ":", 8, 1, {"T", "DC"}},
        {"[K:a b]", ":", 8, 1, {"K", "a"}},
        {"[K:1,2,3,4,5,6,7]", ":,", 8, 1, {"K", "1", "2", "3", "4", "5", "6", "7"}},
        {"[K:1,2,3,4,5,6,7,8]", ":,", 8, 0, {}},
        {"\r\n[X:1", ":", 8, 0, {}},
        {"no bracket", ":", 8, 0, {}},
    };
    for (const Case& c : cases) {
        std::string buf = c.text;
        char* f[8];
        EXPECT_EQ(LoadCMd(buf.data(), c.split, f, c.max), c.result) << c.text;
        for (size_t i = 0; c.result == 1 && i < c.fields.size(); ++i)
            EXPECT_EQ(std::string(f[i]), c.fields[i]) << c.text << " field " << i;
    }
    // These helpers return 1 for a match, unlike strcmp. mystrcmp ignores case but needs equal
    // length; mystrstr respects case.
    EXPECT_EQ(mystrcmp("max_vpp", "MAX_Vpp"), 1);
    EXPECT_EQ(mystrcmp("MAX", "MAX_Vpp"), 0);
    EXPECT_EQ(mystrcmp("MAX_Vpp", "MAX"), 0);
    EXPECT_EQ(mystrstr("LocalN.cal", "Local"), 1);
    EXPECT_EQ(mystrstr("LocalN.cal", "local"), 0);
}

TEST(Fifo, WrapFullAndLines)
{
    static uint8_t buf[16];
    FIFO f = {0, 16, 15, buf, 0, 0, 0};
    FifoClear(&f);
    f.IRead = f.IWrite = 12;  // 4 bytes before the end
    const char ten[] = "0123456789";
    EXPECT_EQ(FifoMemWrite(&f, ten, 10), 10u);
    EXPECT_EQ(std::memcmp(buf + 12, "0123", 4), 0);
    EXPECT_EQ(std::memcmp(buf, "456789", 6), 0);
    EXPECT_EQ(FifoRemain(&f), 10u);
    EXPECT_EQ(FifoBlank(&f), 6u);
    // Seven bytes do not fit in the six free ones, so nothing is stored; the read below still gets
    // the ten digits unchanged.
    EXPECT_EQ(FifoMemWrite(&f, ten, 7), 0u);
    char out[11] = {0};
    EXPECT_EQ(FifoMemRead(&f, out, 10), 10u);
    EXPECT_STREQ(out, ten);
    EXPECT_EQ(FifoMemRead(&f, out, 1), 0u);

    // Counters near the 32-bit wrap.
    f.IRead = f.IWrite = 0xFFFFFFF8u;
    // Sixteen steps take a 32-bit counter from 0xFFFFFFF8 through 0 to 8, and the unsigned
    // difference is still 16, which means full.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(WriteFifoByte(&f, static_cast<uint8_t>('a' + i)), 1);
    EXPECT_EQ(WriteFifoByte(&f, 'z'), 0) << "full across the wrap";
    EXPECT_EQ(ReadFifoByte(&f), 'a');
    EXPECT_EQ(FifoRemain(&f), 15u);

    FifoClear(&f);
    EXPECT_EQ(WriteFifoStr(&f, "0123456789ABCDEFXYZ"), 0) << "truncation is reported";
    FifoClear(&f);
    EXPECT_EQ(WriteFifoStr(&f, "ab\r\ncd\n"), 1);
    char line[8];
    EXPECT_EQ(FifoReadLine(&f, line, sizeof line), 2);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(FifoReadLine(&f, line, sizeof line), 2);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(ReadFifoByte(&f), 0) << "empty";

    FifoClear(&f);
    WriteFifoOneChar(&f, 'x');
    EXPECT_EQ(FifoIsvalid(&f), 0);
    WriteFifoOneChar(&f, '\n');
    EXPECT_EQ(FifoIsvalid(&f), 1);
    // IWrite - 1 is the position of the newline, so erasing up to it leaves no complete line.
    FifoErase(&f, f.IRead, f.IWrite - 1);
    EXPECT_EQ(FifoIsvalid(&f), 0);
}

TEST(Fifo, ConsoleQueue)
{
    FifoClear(&FifoUsartTx);
    EXPECT_EQ(FifoUsartTxIsEmpty(), 1);
    UsartPrintf1("r%d=%x", 5, 255);
    std::string s;
    while (!FifoUsartTxIsEmpty())
        s += static_cast<char>(ReadFifoUsartTx());
    EXPECT_EQ(s, "r5=ff");
}
