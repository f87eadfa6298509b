#include "driver/vxi11/OncRpc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvane::driver::vxi11;

// Bytes written out by hand, one 32-bit word at a time.
std::string Words(std::initializer_list<std::uint32_t> words) {
    std::string s;
    for (std::uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((w >> shift) & 0xFF);
    }
    return s;
}

TEST(OncRpc, XdrWritesEachTypeAndPadsOpaqueData) {
    XdrWriter w;
    w.u32(0xDEADBEEF);
    w.i32(-2);
    w.boolean(true);
    w.opaque("abcde");
    w.string("");
    w.opaque("abcd");
    EXPECT_EQ(w.bytes(), Words({0xDEADBEEF, 0xFFFFFFFE, 1, 5, 0x61626364, 0x65000000, 0, 4, 0x61626364}));

    XdrReader r(w.bytes());
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.i32(), -2);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.opaque(5), "abcde");
    EXPECT_EQ(r.opaque(0), "");
    EXPECT_EQ(r.opaque(100), "abcd");
    EXPECT_TRUE(r.done());
}

TEST(OncRpc, XdrReaderRefusesWhatIsNotThere) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t max;
    };
    const Case cases[] = {
        {"cut short", Words({5, 0x61626364}), 100},
        {"longer than its limit", Words({5, 0x61626364, 0x65000000}), 4},
        {"padding not zero", Words({5, 0x61626364, 0x65000100}), 100},
        {"a length word cut short", std::string("\0\0\0", 3), 100},
        {"a length past any buffer", Words({0xFFFFFFFF}), 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdrReader r(c.bytes);
        EXPECT_EQ(r.opaque(c.max), "");
        EXPECT_FALSE(r.ok());
    }
    const std::string two = Words({2}), twoSeven = Words({2, 7});
    XdrReader notBool(two);
    notBool.boolean();
    EXPECT_FALSE(notBool.ok());
    // Once failed, it stays failed and reads nothing more.
    XdrReader after(twoSeven);
    after.boolean();
    EXPECT_EQ(after.u32(), 0u);
    EXPECT_FALSE(after.done());
}

TEST(OncRpc, GetPortCallForTheCoreChannelByteForByte) {
    const std::string call = RecordMark(EncodeCall(1, kPortMapperProgram, kPortMapperVersion, kPortMapperGetPort,
                                                   EncodeGetPort(kCoreProgram, kCoreVersion, kProtocolTcp)));
    EXPECT_EQ(call, Words({
                        0x80000038,              // last fragment, 56 bytes
                        0x00000001,              // xid
                        0x00000000,              // CALL
                        0x00000002,              // RPC version
                        0x000186A0,              // the port mapper
                        0x00000002,              // version 2
                        0x00000003,              // GETPORT
                        0x00000000, 0x00000000,  // AUTH_NONE credentials
                        0x00000000, 0x00000000,  // AUTH_NONE verifier
                        0x000607AF, 0x00000001,  // the core channel, version 1
                        0x00000006, 0x00000000,  // TCP, port 0
                    }));
    EXPECT_EQ(DecodeGetPortResult(Words({0x000003FF})), std::optional<std::uint16_t>(1023));
    EXPECT_EQ(DecodeGetPortResult(Words({0x00010000})), std::nullopt);  // no port
    EXPECT_EQ(DecodeGetPortResult(Words({1, 0})), std::nullopt);        // more than the result
}

TEST(OncRpc, CreateLinkCallAndReply) {
    CreateLinkParms parms;
    parms.clientId = 0x1234;
    parms.lockTimeout = 0;
    parms.device = "gpib0,7";
    EXPECT_EQ(Encode(parms), Words({0x1234, 0, 0, 7, 0x67706962, 0x302C3700}));

    const std::string record = Words({0x11223344, 1, 0, 0, 0, 0,  // xid, REPLY, accepted, AUTH_NONE, SUCCESS
                                      0, 7, 1025, 1024});         // no error, lid 7, abort port, maxRecvSize
    const auto reply = DecodeReply(record);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->xid, 0x11223344u);
    EXPECT_EQ(reply->status, ReplyStatus::Success);
    const auto resp = DecodeCreateLinkResp(reply->results);
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(resp->error, 0);
    EXPECT_EQ(resp->lid, 7);
    EXPECT_EQ(resp->abortPort, 1025);
    EXPECT_EQ(resp->maxRecvSize, 1024u);
    EXPECT_EQ(DecodeCreateLinkResp(Words({0, 7, 1025})), std::nullopt);
    EXPECT_EQ(DecodeCreateLinkResp(Words({0, 7, 0x10000, 1024})), std::nullopt);
}

TEST(OncRpc, ReplyHeadersOfEachOutcome) {
    struct Case {
        const char* name;
        std::string record;
        std::optional<ReplyStatus> status;  // nullopt: no reply
    };
    const Case cases[] = {
        {"success with a verifier body", Words({9, 1, 0, 1, 4, 0xAABBCCDD, 0, 42}), ReplyStatus::Success},
        {"PROG_UNAVAIL", Words({9, 1, 0, 0, 0, 1}), ReplyStatus::ProgUnavail},
        {"PROG_MISMATCH", Words({9, 1, 0, 0, 0, 2, 1, 1}), ReplyStatus::ProgMismatch},
        {"PROC_UNAVAIL", Words({9, 1, 0, 0, 0, 3}), ReplyStatus::ProcUnavail},
        {"GARBAGE_ARGS", Words({9, 1, 0, 0, 0, 4}), ReplyStatus::GarbageArgs},
        {"SYSTEM_ERR", Words({9, 1, 0, 0, 0, 5}), ReplyStatus::SystemErr},
        {"MSG_DENIED, AUTH_ERROR", Words({9, 1, 1, 1, 1}), ReplyStatus::Denied},
        {"a call", Words({9, 0, 2, 100000, 2, 3}), std::nullopt},
        {"unknown reply_stat", Words({9, 1, 2}), std::nullopt},
        {"unknown accept_stat", Words({9, 1, 0, 0, 0, 6}), std::nullopt},
        {"cut in the verifier", Words({9, 1, 0, 0, 8, 0}), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = DecodeReply(c.record);
        ASSERT_EQ(reply.has_value(), c.status.has_value());
        if (!reply) continue;
        EXPECT_EQ(reply->xid, 9u);
        EXPECT_EQ(reply->status, *c.status);
        if (reply->status == ReplyStatus::Success) {
            EXPECT_EQ(reply->results, Words({42}));
        }
    }
}

TEST(OncRpc, DeviceCallsByteForByte) {
    DeviceWriteParms write;
    write.lid = 7;
    write.ioTimeout = 3000;
    write.flags = kFlagEnd;
    write.data = "ab";
    EXPECT_EQ(Encode(write), Words({7, 3000, 0, 8, 2, 0x61620000}));

    DeviceReadParms read;
    read.lid = 7;
    read.requestSize = 256;
    read.ioTimeout = 3000;
    read.flags = kFlagTermCharSet;
    read.termChar = '\xF0';
    EXPECT_EQ(Encode(read), Words({7, 256, 3000, 0, 128, 0xF0}));

    DeviceDocmdParms docmd;
    docmd.lid = 1;
    docmd.ioTimeout = 3000;
    docmd.cmd = kCmdBusStatus;
    docmd.datasize = 2;
    docmd.dataIn = std::string_view("\0\3", 2);
    EXPECT_EQ(Encode(docmd), Words({1, 0, 3000, 0, 0x020001, 1, 2, 2, 0x00030000}));

    DeviceGenericParms generic;
    generic.lid = 7;
    generic.ioTimeout = 3000;
    EXPECT_EQ(Encode(generic), Words({7, 0, 0, 3000}));
    EXPECT_EQ(EncodeDeviceLink(-1), Words({0xFFFFFFFF}));
}

TEST(OncRpc, DeviceResultsAreTakenOnlyWhole) {
    const auto read = DecodeDeviceReadResp(Words({0, 4, 3, 0x310D0A00}), 3);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->reason, kReasonEnd);
    EXPECT_EQ(read->data, "1\r\n");
    EXPECT_EQ(DecodeDeviceReadResp(Words({0, 4, 3, 0x310D0A00}), 2), std::nullopt);  // more than asked for
    EXPECT_EQ(DecodeDeviceReadResp(Words({0, 4, 3, 0x310D0A00, 0}), 3), std::nullopt);

    const auto write = DecodeDeviceWriteResp(Words({15, 12}));
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->error, kIoTimeout);
    EXPECT_EQ(write->size, 12u);

    const auto docmd = DecodeDeviceDocmdResp(Words({0, 2, 0x00010000}), 64);
    ASSERT_TRUE(docmd.has_value());
    EXPECT_EQ(docmd->dataOut, std::string("\0\1", 2));
    EXPECT_EQ(DecodeDeviceError(Words({8})), std::optional<std::int32_t>(kOperationNotSupported));
    EXPECT_EQ(DecodeDeviceError(""), std::nullopt);
}

TEST(OncRpc, ErrorCodesAreNamed) {
    const std::vector<std::pair<std::int32_t, std::string>> codes = {
        {0, "no error"},
        {1, "syntax error"},
        {3, "device not accessible"},
        {4, "invalid link identifier"},
        {5, "parameter error"},
        {6, "channel not established"},
        {8, "operation not supported"},
        {9, "out of resources"},
        {11, "device locked by another link"},
        {12, "no lock held by this link"},
        {15, "I/O timeout"},
        {17, "I/O error"},
        {21, "invalid address"},
        {23, "abort"},
        {29, "channel already established"},
        {2, "unknown error"},
    };
    for (const auto& [code, text] : codes) EXPECT_EQ(DeviceErrorText(code), text) << code;
}

TEST(OncRpc, RecordsComeInFragmentsAndInPieces) {
    // "abc" in a fragment that is not the last, "de" in the last; then the next record's start.
    const std::string wire = Words({0x00000003}) + "abc" + Words({0x80000002}) + "de" + Words({0x80000001}) + "x";

    RecordReader whole;
    std::string in = wire;
    std::string record;
    EXPECT_EQ(whole.take(in, record), RecordStatus::Complete);
    EXPECT_EQ(record, "abcde");
    EXPECT_EQ(whole.take(in, record), RecordStatus::Complete);
    EXPECT_EQ(record, "x");
    EXPECT_TRUE(in.empty());

    // One byte at a time: nothing until the last fragment's last byte.
    RecordReader bytewise;
    std::string piece;
    std::vector<std::string> records;
    for (char c : wire) {
        piece += c;
        if (bytewise.take(piece, record) == RecordStatus::Complete) records.push_back(record);
    }
    EXPECT_TRUE(piece.empty());
    EXPECT_EQ(records, (std::vector<std::string>{"abcde", "x"}));
}

TEST(OncRpc, ARecordPastTheCapIsRefusedOnItsHeader) {
    RecordReader reader;
    std::string record;
    std::string in = Words({0x80000000u | (kMaxRecord + 1)});
    EXPECT_EQ(reader.take(in, record), RecordStatus::TooLong);

    // Fragments that each fit but together do not; headers count.
    RecordReader small(16);
    std::string parts = Words({0x00000008}) + "12345678" + Words({0x80000004});
    EXPECT_EQ(small.take(parts, record), RecordStatus::TooLong);
    std::string exact = Words({0x80000000u | 12}) + "123456789012";
    EXPECT_EQ(small.take(exact, record), RecordStatus::Complete);
    EXPECT_EQ(record, "123456789012");
}

}  // namespace
