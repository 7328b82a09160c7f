/*
 * Tests the datagram codec against one hand-built request, GoodRequest, from which the other cases
 * are made by overwriting or cutting bytes. A table of well-formed and malformed datagrams must
 * decode or be rejected with a reason. Decoding and re-encoding must give back the same bytes. The
 * resource field must keep no more than eight units. A response built from a record must take its
 * fields and exactly its length in payload bytes.
 */
#include "npre_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Resource "POS1", command 0x1234, kind 0, parameters 1, offset 24 zero, length 3, mark, "abc".
// The resource field of "POS1": four units and four zero units.
const std::string Pos1Field =
    "P\0O\0S\0"
    "1\0"s +
    std::string(8, '\0');

// Bytes 16-31: command 0x1234 at 16, kind 0 at 18, parameters 1 at 20, a zero at 24 and length 3
// at 28; the mark and "abc" follow, 39 bytes in all.
const std::string GoodRequest = Pos1Field +
                                "\x34\x12\0\0\x01\0\0\0\0\0\0\0\x03\0\0\0"s
                                "NPM1abc";

// Works on a copy, since bytes is taken by value, and overwrites with.size() bytes starting at
// offset.
std::string Replaced(std::string bytes, std::size_t offset, const std::string& with) {
    return bytes.replace(offset, with.size(), with);
}

TEST(NpreWireTest, DecodesOnlyWellFormedDatagramsOfTheExpectedKind) {
    struct TCase {
        const char* Name;
        std::string Datagram;
        std::uint16_t Kind;
        bool Decoded;
    };
    // Zeroing byte 28 sets the length to 0 (bytes 29-31 are already zero), and cutting at 36 then
    // drops the payload. The 38-byte cut leaves 2 payload bytes against a length of 3. Setting
    // byte 18 to 1 gives a kind that no longer matches the request kind expected.
    const TCase cases[] = {
        {"good request", GoodRequest, NPRE_KIND_REQUEST, true},
        {"empty payload", Replaced(GoodRequest, 28, "\0"s).substr(0, 36), NPRE_KIND_REQUEST, true},
        {"no mark", Replaced(GoodRequest, 32, "NPM2"), NPRE_KIND_REQUEST, false},
        {"one byte more than the length", GoodRequest + "d", NPRE_KIND_REQUEST, false},
        {"one byte less than the length", GoodRequest.substr(0, 38), NPRE_KIND_REQUEST, false},
        {"under 36 bytes", GoodRequest.substr(0, 35), NPRE_KIND_REQUEST, false},
        {"empty", "", NPRE_KIND_REQUEST, false},
        {"a response where a request belongs", Replaced(GoodRequest, 18, "\x01"), NPRE_KIND_REQUEST,
         false},
        {"a request where a response belongs", GoodRequest, NPRE_KIND_RESPONSE, false},
    };
    for (const TCase& c : cases) {
        std::string why;
        const auto message = DecodeNpreDatagram(c.Datagram, c.Kind, why);
        EXPECT_EQ(message.has_value(), c.Decoded) << c.Name;
        // why must be empty exactly when decoding succeeds, so each rejection has to name its
        // fault and success must leave why alone.
        EXPECT_EQ(why.empty(), c.Decoded) << c.Name << ": " << why;
    }
}

TEST(NpreWireTest, DecodeReadsEveryFieldAndEncodeGivesTheSameBytes) {
    std::string why;
    const auto message = DecodeNpreDatagram(GoodRequest, NPRE_KIND_REQUEST, why);
    ASSERT_TRUE(message) << why;
    EXPECT_EQ(std::u16string(message->Resource.data(), 4), u"POS1");
    EXPECT_EQ(message->Resource[4], u'\0');
    EXPECT_EQ(message->Command, 0x1234);
    EXPECT_EQ(message->Parameters, 1);
    EXPECT_EQ(message->Payload, "abc");
    // Re-encoding must reproduce the input byte for byte, which holds only if encoder and decoder
    // agree on every offset.
    EXPECT_EQ(EncodeNpreDatagram(*message), GoodRequest);
}

TEST(NpreWireTest, ResourceFieldKeepsEightUnits) {
    // The nine-unit name keeps its first eight units.
    EXPECT_EQ(std::u16string(NpreResourceField(u"LONGNAME9").data(), 8), u"LONGNAME");
    EXPECT_EQ(NpreResourceField(u"A")[1], u'\0');
}

TEST(NpreWireTest, ResponseFromARecordTakesItsFieldsAndLengthBytesOfItsPayload) {
    // The array holds "answer", a zero, "tail" and a zero; a length of 9 takes "answer\0ta", so
    // the payload is copied by its length and not up to the first zero.
    const char text[] = "answer\0tail";
    NpreMsgRecord record{};
    std::copy_n(u"POS1", 4, record.Msg_Resource);
    record.Msg_Command = 7;
    record.Msg_Kind = NPRE_KIND_REQUEST;
    record.Msg_Parameters = 0;
    record.Msg_PayloadLength = 9;
    record.Msg_pPayload = text;

    const std::string datagram = EncodeNpreDatagram(NpreResponseFromRecord(record));
    // The kind bytes are 1 and 0 although the record says request, because a response always takes
    // the response kind.
    EXPECT_EQ(datagram, Pos1Field +
                            "\x07\0\x01\0\0\0\0\0\0\0\0\0\x09\0\0\0"s
                            "NPM1answer\0ta"s);
    std::string why;
    EXPECT_TRUE(DecodeNpreDatagram(datagram, NPRE_KIND_RESPONSE, why)) << why;
}

}  // namespace
