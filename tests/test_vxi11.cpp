// VXI-11 server: the handlers against the SCPI response buffer and a
// recording post, the RPC transports with a libtirpc client over loopback
// (without the port mapper), and the eth0 helpers on the simulated board.
#include "Communication/ETHLXI/NetHelpers.h"
#include "Communication/ETHLXI/Vxi11Server.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "platform/BoardFs.h"
#include "SimFixture.h"
#include "ThreadWait.h"
#include "UsbtmcFixture.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

static std::mutex s_postedMutex;
static std::vector<std::string> s_posted;
static int s_postResult = 0;

static int RecordPost(const char* text, int length)
{
    std::lock_guard<std::mutex> lock(s_postedMutex);
    s_posted.emplace_back(text, static_cast<size_t>(length));
    return s_postResult;
}

static std::vector<std::string> TakePosted()
{
    std::lock_guard<std::mutex> lock(s_postedMutex);
    std::vector<std::string> out;
    out.swap(s_posted);
    return out;
}

class Vxi11Test : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        TakePosted();
        s_postResult = 0;
        Vxi11SetPost(RecordPost);
    }
    long Link(const char* device = "inst0")
    {
        Create_LinkParms a{};
        a.device = const_cast<char*>(device);
        Create_LinkResp r{};
        EXPECT_TRUE(create_link_1_svc(&a, &r, nullptr));
        EXPECT_EQ(r.maxRecvSize, static_cast<u_long>(VXI11_MAX_RECV_SIZE));
        return r.error == VXI11_OK ? r.lid : -r.error;
    }
    static long Write(long lid, const std::string& data, bool end, u_long ioTimeout = 1000)
    {
        Device_WriteParms a{};
        a.lid = lid;
        a.io_timeout = ioTimeout;
        a.flags = end ? VXI11_FLAG_END : 0;
        a.data.data_len = static_cast<u_int>(data.size());
        a.data.data_val = const_cast<char*>(data.data());
        Device_WriteResp r{};
        EXPECT_TRUE(device_write_1_svc(&a, &r, nullptr));
        if (r.error == VXI11_OK) {
            EXPECT_EQ(r.size, data.size());
        }
        return r.error;
    }
    struct Piece {
        long error;
        long reason;
        std::string data;
    };
    static Piece Read(long lid, u_long size, u_long ioTimeout = 1000)
    {
        Device_ReadParms a{};
        a.lid = lid;
        a.requestSize = size;
        a.io_timeout = ioTimeout;
        Device_ReadResp r{};
        EXPECT_TRUE(device_read_1_svc(&a, &r, nullptr));
        Piece p{r.error, r.reason, std::string(r.data.data_val ? r.data.data_val : "", r.data.data_len)};
        xdr_free(reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_Device_ReadResp)),
                 reinterpret_cast<char*>(&r));
        return p;
    }
};

TEST_F(Vxi11Test, LinksOnInst0Only)
{
    EXPECT_EQ(Link(), KRV5000_LID);
    EXPECT_EQ(Link(), KRV5000_LID + 1);
    for (const char* name : {"inst1", "", "INST0", "gpib0,1"})
        EXPECT_EQ(Link(name), -VXI11_ERR_NO_DEVICE) << name;
    EXPECT_EQ(Vxi11LinkCount(), 2);
    // A link is gone once destroyed; a full table gives up its least used link.
    Device_Link lid = KRV5000_LID;
    Device_Error e{};
    destroy_link_1_svc(&lid, &e, nullptr);
    EXPECT_EQ(Write(KRV5000_LID, "*IDN?", true), VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Read(KRV5000_LID, 100).error, VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Read(KRV5000_LID, 100).reason, VXI11_REASON_END);
    for (int i = 0; i < kVxi11MaxLinks; ++i)
        Link();
    EXPECT_EQ(Vxi11LinkCount(), kVxi11MaxLinks);
    EXPECT_EQ(Write(KRV5000_LID + 1, "x", true), VXI11_ERR_INVALID_LINK) << "the oldest link gave way";
    EXPECT_TRUE(TakePosted().empty());
}

// Writes of one link and the messages they post.
TEST_F(Vxi11Test, MessagesAssembledFromWrites)
{
    struct Part {
        std::string data;
        bool end;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"END, no line end", {{"*IDN?", true}}, {"*IDN?\n"}},
        {"line end, no END", {{"*IDN?\n", false}}, {"*IDN?\n"}},
        {"CR, no END", {{"*RST\r", false}}, {"*RST\r\n"}},
        {"held, then END", {{"*IDN?", false}, {"", true}}, {"*IDN?"}},
        {"a line end inside a continuing message", {{"AB", false}, {"C\n", false}, {"D", true}}, {"ABC\nD"}},
        {"two messages", {{"A\n", false}, {"B", true}}, {"A\n", "B\n"}},
        {"empty with END", {{"", true}}, {"\n"}},
    };
    for (const Case& c : cases) {
        const long lid = Link();
        for (const Part& p : c.parts)
            EXPECT_EQ(Write(lid, p.data, p.end), VXI11_OK) << c.name;
        EXPECT_EQ(TakePosted(), c.posted) << c.name;
    }
}

TEST_F(Vxi11Test, EachLinkAssemblesItsOwnMessage)
{
    const long a = Link(), b = Link();
    Write(a, "CHANnel1:BASe:", false);
    Write(b, "*IDN?", false);
    Write(a, "FREQuency 1000", true);
    Write(b, "", true);
    EXPECT_EQ(TakePosted(), (std::vector<std::string>{"CHANnel1:BASe:FREQuency 1000", "*IDN?"}));
}

TEST_F(Vxi11Test, LatePartStartsAnew)
{
    const long lid = Link();
    Write(lid, "*RS", false, 5);
    SimClockAdvance(6);  // past the part's io_timeout
    Write(lid, "*IDN?", true);
    Write(lid, "*RS", false, 5);
    SimClockAdvance(4);
    Write(lid, "T", true);
    EXPECT_EQ(TakePosted(), (std::vector<std::string>{"*IDN?\n", "*RST"}));
}

TEST_F(Vxi11Test, RefusedPostIsAnError)
{
    const long lid = Link();
    s_postResult = -1;
    EXPECT_EQ(Write(lid, "*IDN?", true), VXI11_ERR_IO);
}

// A reply is handed out in pieces of the requested size; END only with the last.
TEST_F(Vxi11Test, ReplyReadInPiecesEndsOnTheLast)
{
    const long lid = Link();
    std::string reply;
    for (int i = 0; reply.size() < 3000; ++i)
        reply += std::to_string(i) + ",";
    scpi_msg_reponse_write(reply.data(), reply.size());
    std::string got;
    std::vector<long> reasons;
    for (int i = 0; i < 10; ++i) {
        const Piece p = Read(lid, VXI11_MAX_RECV_SIZE);
        EXPECT_EQ(p.error, VXI11_OK);
        EXPECT_LE(p.data.size(), static_cast<size_t>(VXI11_MAX_RECV_SIZE));
        got += p.data;
        reasons.push_back(p.reason);
        if (p.reason & VXI11_REASON_END)
            break;
    }
    EXPECT_EQ(got, reply);
    EXPECT_EQ(reasons, (std::vector<long>{VXI11_REASON_REQCNT, VXI11_REASON_REQCNT, VXI11_REASON_END}));
    // An exact fit ends with its piece.
    scpi_msg_reponse_write("abcd", 4);
    const Piece p = Read(lid, 4);
    EXPECT_EQ(p.data, "abcd");
    EXPECT_EQ(p.reason, VXI11_REASON_END);
}

TEST_F(Vxi11Test, ReadWaitsForTheReplyThenTimesOut)
{
    const long lid = Link();
    scpi_muti_write_flg_set();  // a message is executing
    const Piece p = Read(lid, 100, 2);
    EXPECT_EQ(p.error, VXI11_ERR_IO_TIMEOUT);
    EXPECT_EQ(p.reason, VXI11_REASON_END);
    EXPECT_TRUE(p.data.empty());
    scpi_msg_reponse_write("1\r\n", 3);
    scpi_muti_write_flg_clr();
    EXPECT_EQ(Read(lid, 100).data, "1\r\n");
    // device_clear empties the buffer.
    scpi_msg_reponse_write("stale", 5);
    Device_GenericParms g{};
    g.lid = lid;
    Device_Error e{};
    device_clear_1_svc(&g, &e, nullptr);
    EXPECT_EQ(Read(lid, 100).data, "");
}

// ---- Over RPC ---------------------------------------------------------------

namespace {
// A libtirpc client of one program on the server's TCP or UDP port.
class RpcClient {
public:
    RpcClient(rpcprog_t prog, uint16_t port, bool tcp)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int sock = RPC_ANYSOCK;
        timeval wait{5, 0};
        clnt_ = tcp ? clnttcp_create(&a, prog, 1, &sock, 0, 0) : clntudp_create(&a, prog, 1, wait, &sock);
    }
    ~RpcClient()
    {
        if (clnt_)
            clnt_destroy(clnt_);
    }
    template <typename A, typename R>
    clnt_stat Call(rpcproc_t proc, bool_t (*xa)(XDR*, A*), A* arg, bool_t (*xr)(XDR*, R*), R* res)
    {
        return CallRaw(proc, Xdr(xa), reinterpret_cast<caddr_t>(arg), Xdr(xr), reinterpret_cast<caddr_t>(res));
    }
    clnt_stat CallRaw(rpcproc_t proc, xdrproc_t xa, caddr_t arg, xdrproc_t xr, caddr_t res)
    {
        timeval t{20, 0};
        return clnt_call(clnt_, proc, xa, arg, xr, res, t);
    }
    template <typename F>
    static xdrproc_t Xdr(F f) { return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f)); }
    CLIENT* clnt_ = nullptr;
};

// device_enable_srq arguments whose handle is longer than the 40 bytes allowed.
bool_t XdrLongHandle(XDR* x, Device_EnableSrqParms* a)
{
    u_int tooLong = 1000;
    return xdr_Device_Link(x, &a->lid) && xdr_bool(x, &a->enable) && xdr_u_int(x, &tooLong);
}
}  // namespace

class Vxi11RpcTest : public UsbtmcFixture {
protected:
    void SetUp() override
    {
        UsbtmcFixture::SetUp();
        Vxi11UseRpcbind(false);
        scpi_adpt_vxi11_srv_run();
        ASSERT_TRUE(WaitUntil([] { return Vxi11ServerState() != 0; }));
        ASSERT_EQ(Vxi11ServerState(), 1);
    }
    void TearDown() override
    {
        Vxi11Stop();
        UsbtmcFixture::TearDown();
    }
};

TEST_F(Vxi11RpcTest, ScpiThroughTheCoreChannel)
{
    RpcClient core(DEVICE_CORE, Vxi11TcpPort(), true);
    ASSERT_NE(core.clnt_, nullptr);
    Create_LinkParms cl{};
    cl.device = const_cast<char*>("inst0");
    Create_LinkResp link{};
    ASSERT_EQ(core.Call(create_link, xdr_Create_LinkParms, &cl, xdr_Create_LinkResp, &link), RPC_SUCCESS);
    ASSERT_EQ(link.error, VXI11_OK);
    EXPECT_EQ(link.abortPort, Vxi11TcpPort());

    std::string text = "CHANnel1:BASe:FREQuency 2500;:CHANnel1:BASe:FREQuency?";
    Device_WriteParms w{};
    w.lid = link.lid;
    w.io_timeout = 10000;
    w.flags = VXI11_FLAG_END;
    w.data.data_len = static_cast<u_int>(text.size());
    w.data.data_val = &text[0];
    Device_WriteResp wr{};
    ASSERT_EQ(core.Call(device_write, xdr_Device_WriteParms, &w, xdr_Device_WriteResp, &wr), RPC_SUCCESS);
    EXPECT_EQ(wr.error, VXI11_OK);
    EXPECT_EQ(wr.size, text.size());
    std::string reply;
    for (int i = 0; i < 4; ++i) {
        Device_ReadParms rd{};
        rd.lid = link.lid;
        rd.requestSize = 5;  // several pieces
        rd.io_timeout = 10000;
        Device_ReadResp rr{};
        ASSERT_EQ(core.Call(device_read, xdr_Device_ReadParms, &rd, xdr_Device_ReadResp, &rr), RPC_SUCCESS);
        reply.append(rr.data.data_val, rr.data.data_len);
        const long reason = rr.reason;
        clnt_freeres(core.clnt_, RpcClient::Xdr(xdr_Device_ReadResp), reinterpret_cast<caddr_t>(&rr));
        if (reason & VXI11_REASON_END)
            break;
    }
    EXPECT_EQ(std::strtod(reply.c_str(), nullptr), 2500.0) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");

    // The abort channel is on the port create_link names.
    RpcClient abort(DEVICE_ASYNC, link.abortPort, true);
    Device_Link lid = link.lid;
    Device_Error ae{-1};
    EXPECT_EQ(abort.Call(device_abort, xdr_Device_Link, &lid, xdr_Device_Error, &ae), RPC_SUCCESS);
    EXPECT_EQ(ae.error, VXI11_OK);
    Device_Error de{-1};
    EXPECT_EQ(core.Call(destroy_link, xdr_Device_Link, &lid, xdr_Device_Error, &de), RPC_SUCCESS);
    EXPECT_EQ(de.error, VXI11_OK);
    clnt_freeres(core.clnt_, RpcClient::Xdr(xdr_Create_LinkResp), reinterpret_cast<caddr_t>(&link));
}

// Calls the server cannot serve are answered with the RPC's own errors, and
// the server serves on.
TEST_F(Vxi11RpcTest, BadCallsAnsweredServerGoesOn)
{
    for (bool tcp : {true, false}) {
        RpcClient core(DEVICE_CORE, tcp ? Vxi11TcpPort() : Vxi11UdpPort(), tcp);
        ASSERT_NE(core.clnt_, nullptr);
        const xdrproc_t none = RpcClient::Xdr(xdr_void);
        EXPECT_EQ(core.CallRaw(NULLPROC, none, nullptr, none, nullptr), RPC_SUCCESS) << "null procedure";
        Device_Error e{};
        Device_Link lid = KRV5000_LID;
        EXPECT_EQ(core.Call(21, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_PROCUNAVAIL);
        Device_EnableSrqParms srqOn{};
        EXPECT_EQ(core.Call(device_enable_srq, XdrLongHandle, &srqOn, xdr_Device_Error, &e), RPC_CANTDECODEARGS);
        Create_LinkParms cl{};
        cl.device = const_cast<char*>("inst9");
        Create_LinkResp link{};
        EXPECT_EQ(core.Call(create_link, xdr_Create_LinkParms, &cl, xdr_Create_LinkResp, &link), RPC_SUCCESS);
        EXPECT_EQ(link.error, VXI11_ERR_NO_DEVICE) << (tcp ? "tcp" : "udp");
        RpcClient intr(DEVICE_INTR, tcp ? Vxi11TcpPort() : Vxi11UdpPort(), tcp);
        Device_SrqParms srq{};
        EXPECT_EQ(intr.CallRaw(device_intr_srq, RpcClient::Xdr(xdr_Device_SrqParms), reinterpret_cast<caddr_t>(&srq),
                               none, nullptr),
                  RPC_SUCCESS);
    }
}

// ---- Network helpers --------------------------------------------------------

TEST(NetGateway, ParsedFromRoutesOnlyAsAnAddress)
{
    struct Case {
        const char* routes;
        const char* gateway;  // null: refused
    };
    const Case cases[] = {
        {"default via 192.168.1.1 dev eth0 \n192.168.1.0/24 dev eth0\n", "192.168.1.1"},
        {"10.0.0.0/8 dev eth1\ndefault via 10.0.0.254 dev eth1 metric 5\n", "10.0.0.254"},
        {"default via 1.2.3.4;reboot dev eth0\n", nullptr},
        {"default via $(reboot) dev eth0\n", nullptr},
        {"default via 1.2.3.4`x` dev eth0\n", nullptr},
        {"default dev ppp0\n", nullptr},
        {"192.168.1.0/24 dev eth0\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char gw[32] = "untouched";
        const int r = net_GateWay_Parse(c.routes, gw, sizeof gw);
        EXPECT_EQ(r, c.gateway ? 0 : -1) << c.routes;
        if (c.gateway) {
            EXPECT_STREQ(gw, c.gateway) << c.routes;
        }
    }
}

class NetHelpersTest : public SimFixture {};

TEST_F(NetHelpersTest, AddressMaskMacOfTheBoard)
{
    SimShellJournalClear();
    char text[32];
    ASSERT_EQ(net_LocalIp_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.100");
    ASSERT_EQ(net_LocalNetMask_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "255.255.255.0");
    ASSERT_EQ(net_LocalMac_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "00-0a-35-00-1e-53");
    ASSERT_EQ(net_LocalMac_Get(text, 6), 0);
    EXPECT_STREQ(text, "00-0a") << "cut to the caller's length";
    EXPECT_EQ(net_LocalIp_Set("10.1.2.3"), 0);
    EXPECT_EQ(net_LocalNetMask_Set("255.0.0.0"), 0);
    for (const char* bad : {"300.1.1.1", "10.1.2", "10.1.2.3; reboot", ""}) {
        EXPECT_EQ(net_LocalIp_Set(bad), -1) << bad;
        EXPECT_EQ(net_LocalNetMask_Set(bad), -1) << bad;
    }
    net_LocalIp_Get(text, sizeof text);
    EXPECT_STREQ(text, "10.1.2.3");
    net_LocalNetMask_Get(text, sizeof text);
    EXPECT_STREQ(text, "255.0.0.0");
    EXPECT_TRUE(SimShellJournal().empty()) << "no shell for interface requests";
}

TEST_F(NetHelpersTest, GatewayReplacedThroughRoute)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "the board's shell sandbox cannot run here";
    char text[32];
    ASSERT_EQ(net_GateWay_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.1");
    EXPECT_EQ(net_GateWay_Set("192.168.1.254"), 0);
    ASSERT_EQ(net_GateWay_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.254");
    SimShellJournalClear();
    EXPECT_EQ(net_GateWay_Set("1.2.3.4;reboot"), -1);
    EXPECT_TRUE(SimShellJournal().empty());

    // A routing table whose gateway is not an address: it never reaches route.
    FILE* f = BoardFopen("/.sim/board/eth0", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("addr 192.168.1.100\nmask 255.255.255.0\ngateway 1.1.1.1;touch${IFS}/pwned\nmac 00:0A:35:00:1E:53\nup 1\n", f);
    std::fclose(f);
    SimShellJournalClear();
    net_GateWay_Set("192.168.1.2");
    for (const SimShellEntry& e : SimShellJournal())
        EXPECT_EQ(e.cmd.find("pwned"), std::string::npos) << e.cmd;
    EXPECT_NE(BoardAccess("/pwned", F_OK), 0);
}
