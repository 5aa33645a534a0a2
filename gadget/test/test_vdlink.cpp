// Unit tests of g_vdlink's request and read/write logic: the module's own
// source against the user-space stand-in of the kernel (kstub/), whose fake
// controller plays the host. Expected descriptors are written out byte by
// byte from the USB layout, not taken from the module.
#include "kstub_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kIn = 0x81;   // the module's endpoints, which the fake controller
constexpr int kOut = 0x03;  // has (its first OUT endpoint is 0x02)
constexpr long kReadTimeout = 125;  // 500 ms at HZ 250
constexpr long kWriteTimeout = 50;
constexpr size_t kFrame = 512;
constexpr size_t kChunk = 16384;

Bytes Pattern(size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i * 31 + seed + (i >> 9));
    return b;
}

class VdlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        kstub::Reset();
        *kstub_param_Product() = product_;
        *kstub_param_Serial() = serial_;
        ASSERT_EQ(kstub_module_init(), 0);
        ASSERT_TRUE(kstub::Bound());
        in_ = kstub::Ep(kIn);
        out_ = kstub::Ep(kOut);
    }

    void TearDown() override {
        if (open_)
            Close();
        if (kstub::Driver())
            kstub_module_exit();
        kstub::EndThreads();
        EXPECT_EQ(kstub::Misc(), nullptr);
        EXPECT_EQ(kstub::LiveAllocations(), 0);
        EXPECT_EQ(kstub::WaitsLeft(), 0) << "scheduled host actions never ran";
        for (const auto& f : kstub::Faults())
            ADD_FAILURE() << f;
    }

    const file_operations* Fops() { return kstub::Misc()->fops; }
    int Open(file* f) { return Fops()->open(&inode_, f); }
    void OpenDevice() {
        ASSERT_EQ(Open(&file_), 0);
        open_ = true;
    }
    void Close() {
        Fops()->release(&inode_, &file_);
        open_ = false;
    }
    void Online() {
        OpenDevice();
        ASSERT_EQ(kstub::Configure(1), 0);
    }
    ssize_t Read(void* buf, size_t n) {
        loff_t pos = 0;
        return Fops()->read(&file_, static_cast<char*>(buf), n, &pos);
    }
    ssize_t Write(const void* buf, size_t n) {
        loff_t pos = 0;
        return Fops()->write(&file_, static_cast<const char*>(buf), n, &pos);
    }
    // The host sends one transfer when the module next sleeps.
    void SendAtWait(const Bytes& data) {
        kstub::AtNextWait([this, data] { kstub::HostSend(out_, data); });
    }
    Bytes GetDescriptor(uint8_t type, uint8_t index = 0, uint16_t length = 255) {
        int r = kstub::Setup(USB_DIR_IN, USB_REQ_GET_DESCRIPTOR, type << 8 | index, 0, length);
        EXPECT_GE(r, 0) << "descriptor type " << int(type) << " index " << int(index);
        return kstub::Ep0Reply().data;
    }

    char product_[32] = "KRV-Test";
    char serial_[32] = "SN0123";
    inode inode_{};
    file file_{};
    bool open_ = false;
    usb_ep* in_ = nullptr;
    usb_ep* out_ = nullptr;
};

Bytes Utf16(const char* s) {
    Bytes b{static_cast<unsigned char>(2 + 2 * strlen(s)), USB_DT_STRING};
    for (; *s; s++) {
        b.push_back(static_cast<unsigned char>(*s));
        b.push_back(0);
    }
    return b;
}

// ---- Load, bind, unload -------------------------------------------------

TEST_F(VdlinkTest, LoadRegistersTheDeviceAndTheDriver) {
    EXPECT_STREQ(kstub::Misc()->name, "DDS120M*");
    EXPECT_EQ(kstub::Misc()->minor, MISC_DYNAMIC_MINOR);
    // The owner pins the module while the device is open: no unload under an open file.
    EXPECT_EQ(Fops()->owner, THIS_MODULE);
    EXPECT_STREQ(kstub::Driver()->function, "DDS COMM Gadget Driver");
    EXPECT_EQ(kstub::DriverSpeed(), USB_SPEED_HIGH);
    EXPECT_NE(kstub::Log().find("<6>DDS COMM driver\n"), std::string::npos);
    EXPECT_TRUE(kstub::Gadget()->kstub.selfpowered);
    EXPECT_EQ(Fops()->llseek, no_llseek);
    EXPECT_TRUE(kstub::Claimed(in_) && kstub::Claimed(out_));
    EXPECT_FALSE(kstub::Claimed(kstub::Ep(0x83)) || kstub::Claimed(kstub::Ep(0x02)));
    // The device node exists only while everything behind it does.
    kstub_module_exit();
    EXPECT_NE(kstub::Log().find("<6>dds_exit\n"), std::string::npos);
    EXPECT_EQ(kstub::Events(), (std::vector<std::string>{"driver_register", "misc_register", "misc_deregister",
                                                         "driver_unregister"}));
}

TEST_F(VdlinkTest, FailedLoadUndoesEverything) {
    kstub_module_exit();
    struct Case {
        const char* what;
        int misc_error, driver_error, fail_allocation, expected;
    } cases[] = {
        {"misc device refused (the driver bound)", -EBUSY, 0, 0, -EBUSY},
        {"gadget driver refused", 0, -ENODEV, 0, -ENODEV},
        {"no memory for the state", 0, 0, 1, -ENOMEM},
        {"no memory for the ep0 request", 0, 0, 6, -ENOMEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kstub::Reset();
        kstub::FailMiscRegister(c.misc_error);
        kstub::FailDriverRegister(c.driver_error);
        kstub::FailAllocation(c.fail_allocation);
        EXPECT_EQ(kstub_module_init(), c.expected);
        EXPECT_EQ(kstub::Driver(), nullptr);
        EXPECT_EQ(kstub::Log().find("<3>COMM gadget driver failed to initialize\n") != std::string::npos,
                  c.fail_allocation != 1);
        EXPECT_EQ(kstub::Misc(), nullptr);
        EXPECT_FALSE(kstub::Bound());
        EXPECT_EQ(kstub::LiveAllocations(), 0);
    }
}

TEST_F(VdlinkTest, BindWithoutBulkEndpointsIsRefused) {
    kstub_module_exit();
    kstub::Reset();
    kstub::RemoveEndpoints();
    EXPECT_NE(kstub_module_init(), 0);
    EXPECT_FALSE(kstub::Bound());
    if (kstub::Driver())
        kstub_module_exit();
}

// ---- Control requests ---------------------------------------------------

TEST_F(VdlinkTest, DescriptorsAtEachSpeed) {
    const Bytes device{18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
    const Bytes qualifier{10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
    auto config = [](uint8_t type, uint8_t packet_lo, uint8_t packet_hi) {
        return Bytes{9, type, 32, 0, 1, 1, 0, 0xC0, 0x80,
                     9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                     7, 5, 0x81, 2, packet_lo, packet_hi, 0,
                     7, 5, 0x03, 2, packet_lo, packet_hi, 0};
    };
    struct Case {
        usb_device_speed speed;
        Bytes config, other;
    } cases[] = {
        {USB_SPEED_HIGH, config(2, 0x00, 0x02), config(7, 0x40, 0x00)},
        {USB_SPEED_FULL, config(2, 0x40, 0x00), config(7, 0x00, 0x02)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed == USB_SPEED_HIGH ? "high speed" : "full speed");
        kstub::SetSpeed(c.speed);
        EXPECT_EQ(GetDescriptor(USB_DT_DEVICE), device);
        EXPECT_EQ(GetDescriptor(USB_DT_DEVICE_QUALIFIER), qualifier);
        EXPECT_EQ(GetDescriptor(USB_DT_CONFIG), c.config);
        EXPECT_EQ(GetDescriptor(USB_DT_OTHER_SPEED_CONFIG), c.other);
    }
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 0), (Bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 1), Utf16("DDS"));
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 2), Utf16("KRV-Test"));
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 3), Utf16("SN0123"));
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 4), Utf16("KRV-Test"));
    EXPECT_EQ(GetDescriptor(USB_DT_STRING, 5), Utf16("KRV-Test"));
}

TEST_F(VdlinkTest, EndpointsIn81AndOut03WhereTheControllerHasThem) {
    kstub_module_exit();
    // Before 4.4 autoconfiguration offers an endpoint until its driver_data
    // is set: the search must hold what it is offered, or it is offered the
    // same endpoint again (and, without direction names, for both directions).
    struct Case {
        const char* what;
        std::initializer_list<int> offered;
        int in, out;
        bool logged, directionless = false, offer_claimed = false;
    } cases[] = {
        {"0x03 after another OUT endpoint", {0x81, 0x02, 0x83, 0x03}, 0x81, 0x03, false},
        {"0x81 after another IN endpoint", {0x03, 0x02, 0x82, 0x81}, 0x81, 0x03, false},
        {"no OUT 0x03 (dummy_hcd)", {0x81, 0x02, 0x86, 0x07}, 0x81, 0x02, true},
        {"neither", {0x82, 0x01}, 0x82, 0x01, true},
        {"no direction names", {1, 2, 3, 4}, 0x81, 0x03, false, true},
        {"no direction names, 1 last", {2, 3, 1}, 0x81, 0x03, false, true},
        {"no direction names, no 3", {1, 2}, 0x81, 0x02, true, true},
        {"no direction names, no 1", {2, 3}, 0x82, 0x03, true, true},
        {"offers repeated", {0x81, 0x02, 0x03}, 0x81, 0x02, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kstub::Reset();
        if (c.directionless)
            kstub::OfferDirectionlessEndpoints(c.offered);
        else
            kstub::OfferEndpoints(c.offered);
        if (c.offer_claimed)
            kstub::OfferClaimedEndpoints();
        ASSERT_EQ(kstub_module_init(), 0);
        ASSERT_NE(kstub::Ep(c.in), kstub::Ep(c.out)) << "one endpoint for both directions";
        for (usb_ep* ep : {kstub::Ep(c.in), kstub::Ep(c.out)})
            EXPECT_TRUE(kstub::Claimed(ep)) << ep->name;
        for (int address : c.offered) {
            usb_ep* ep = kstub::Ep(address);
            if (ep != kstub::Ep(c.in) && ep != kstub::Ep(c.out) && !c.offer_claimed) {
                EXPECT_FALSE(kstub::Claimed(ep)) << ep->name << " passed over, still held";
            }
        }
        for (uint8_t type : {USB_DT_CONFIG, USB_DT_OTHER_SPEED_CONFIG}) {
            Bytes config = GetDescriptor(type);
            ASSERT_EQ(config.size(), 32u);
            EXPECT_EQ(config[18 + 2], c.in);
            EXPECT_EQ(config[25 + 2], c.out);
        }
        ASSERT_EQ(kstub::Configure(1), 0);  // the fake checks each endpoint's address
        EXPECT_TRUE(kstub::Ep(c.in)->kstub.enabled && kstub::Ep(c.out)->kstub.enabled);
        char line[128];
        snprintf(line, sizeof line,
                 "<6>DDS120M*: bulk endpoints IN 0x%02x, OUT 0x%02x (the controller has no IN 0x81, OUT 0x03)\n",
                 c.in, c.out);
        EXPECT_EQ(kstub::Log().find(line) != std::string::npos, c.logged) << kstub::Log();
        kstub_module_exit();
        EXPECT_EQ(kstub::LiveAllocations(), 0);
    }
}

TEST_F(VdlinkTest, ControlReplyLengthAndZeroLengthPacket) {
    // Product of 31 characters: a 64-byte string descriptor, one whole ep0 packet.
    strcpy(product_, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    struct Case {
        uint8_t type, index;
        uint16_t length;
        size_t sent;
        bool zlp;
    } cases[] = {
        {USB_DT_DEVICE, 0, 8, 8, false},       // the host's first 8 bytes
        {USB_DT_DEVICE, 0, 255, 18, false},
        {USB_DT_CONFIG, 0, 9, 9, false},       // the header alone
        {USB_DT_CONFIG, 0, 255, 32, false},
        {USB_DT_STRING, 2, 255, 64, true},     // shorter than asked and whole packets
        {USB_DT_STRING, 2, 64, 64, false},     // exactly what was asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << c.length);
        EXPECT_EQ(kstub::Setup(USB_DIR_IN, USB_REQ_GET_DESCRIPTOR, c.type << 8 | c.index, 0, c.length),
                  static_cast<int>(c.sent));
        EXPECT_EQ(kstub::Ep0Reply().data.size(), c.sent);
        EXPECT_EQ(kstub::Ep0Reply().zlp, c.zlp);
    }
}

TEST_F(VdlinkTest, RefusedControlRequests) {
    struct Case {
        const char* what;
        uint8_t type, request;
        uint16_t value, index;
        int expected;
    } cases[] = {
        {"vendor request", 0xC0, USB_REQ_GET_DESCRIPTOR, 0x0100, 0, -EOPNOTSUPP},
        {"class request", 0x21, 0x01, 0, 0, -EOPNOTSUPP},
        {"descriptor towards the device", USB_DIR_OUT, USB_REQ_GET_DESCRIPTOR, 0x0100, 0, -EOPNOTSUPP},
        {"second configuration", USB_DIR_IN, USB_REQ_GET_DESCRIPTOR, 0x0201, 0, -EINVAL},
        {"unknown string", USB_DIR_IN, USB_REQ_GET_DESCRIPTOR, 0x0306, 0, -EINVAL},
        {"BOS descriptor", USB_DIR_IN, USB_REQ_GET_DESCRIPTOR, 0x0F00, 0, -EOPNOTSUPP},
        {"configuration 2", 0, USB_REQ_SET_CONFIGURATION, 2, 0, -EOPNOTSUPP},
        {"interface before configuration", USB_DIR_IN | USB_RECIP_INTERFACE, USB_REQ_GET_INTERFACE, 0, 0,
         -EOPNOTSUPP},
        {"alternate setting before configuration", USB_RECIP_INTERFACE, USB_REQ_SET_INTERFACE, 0, 0,
         -EOPNOTSUPP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kstub::Setup(c.type, c.request, c.value, c.index, 64), c.expected);
        EXPECT_FALSE(kstub::Ep0Queued());
    }
    ASSERT_EQ(kstub::Configure(1), 0);
    EXPECT_EQ(kstub::Setup(USB_RECIP_INTERFACE, USB_REQ_SET_INTERFACE, 1, 0, 0), -EOPNOTSUPP);
    EXPECT_EQ(kstub::Setup(USB_RECIP_INTERFACE, USB_REQ_SET_INTERFACE, 0, 0, 0), 0);
    EXPECT_EQ(kstub::Setup(USB_DIR_IN | USB_RECIP_INTERFACE, USB_REQ_GET_INTERFACE, 0, 0, 1), 1);
    EXPECT_EQ(kstub::Ep0Reply().data, Bytes{0});
    EXPECT_EQ(kstub::Setup(USB_DIR_IN, USB_REQ_GET_CONFIGURATION, 0, 0, 1), 1);
    EXPECT_EQ(kstub::Ep0Reply().data, Bytes{1});
}

// ---- Configuration ------------------------------------------------------

TEST_F(VdlinkTest, ConfigurationEnablesTheChosenEndpointsAtTheCurrentSpeed) {
    for (auto speed : {USB_SPEED_HIGH, USB_SPEED_FULL}) {
        SCOPED_TRACE(speed == USB_SPEED_HIGH ? "high speed" : "full speed");
        kstub::SetSpeed(speed);
        ASSERT_EQ(kstub::Configure(1), 0);
        EXPECT_TRUE(in_->kstub.enabled && out_->kstub.enabled);
        uint16_t packet = speed == USB_SPEED_HIGH ? 512 : 64;
        EXPECT_EQ(in_->kstub.enabled_packet, packet);
        EXPECT_EQ(out_->kstub.enabled_packet, packet);
        ASSERT_EQ(kstub::Configure(0), 0);
        EXPECT_FALSE(in_->kstub.enabled || out_->kstub.enabled);
    }
    // Enabling with another endpoint's address is a fault the fake reports.
}

TEST_F(VdlinkTest, PipeResetsResetTheEndpointsAndTheSessionGoesOn) {
    struct Case {
        const char* what;
        void (*reset)();
    } cases[] = {
        {"SET_CONFIGURATION 1 repeated", [] { ASSERT_EQ(kstub::Configure(1), 0); }},
        {"SET_INTERFACE 0", [] { ASSERT_EQ(kstub::Setup(USB_RECIP_INTERFACE, USB_REQ_SET_INTERFACE, 0, 0, 0), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        int enables = out_->kstub.enables;
        Bytes frame = Pattern(kFrame), buf(kFrame), reply = Pattern(kFrame, 5);
        // A reply in flight, then the host resets its pipes while a read
        // waits with its request queued; then it sends a frame.
        EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
        kstub::AtNextWait(c.reset);
        SendAtWait(frame);
        EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(buf, frame);
        EXPECT_EQ(out_->kstub.enables, enables + 1);
        EXPECT_EQ(in_->kstub.enables, enables + 1);
        EXPECT_TRUE(in_->kstub.enabled && out_->kstub.enabled);
        // The reply in flight was dropped with the reset; the next goes out.
        EXPECT_FALSE(kstub::InQueued(in_));
        EXPECT_EQ(Write(frame.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(kstub::HostTake(in_).data, frame);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

TEST_F(VdlinkTest, AReadRequestRefusedWhileTheEndpointsAreResetGoesAgain) {
    // The reader wakes with its request given back and queues it again
    // before the endpoints are enabled again: the controller refuses it
    // once. The read still gets the next frame.
    Online();
    Bytes frame = Pattern(kFrame), buf(kFrame);
    kstub::AtNextWait([this] {
        ASSERT_EQ(kstub::Configure(1), 0);
        out_->kstub.queue_refusals = 1;
    });
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, frame);
    EXPECT_EQ(out_->kstub.queue_refusals, 0);
    // A refusal with no reset is a failure, as before.
    in_->kstub.queue_refusals = 1;
    EXPECT_EQ(Write(frame.data(), kFrame), -EIO);
}

TEST_F(VdlinkTest, AWriteCutByAResetFailsAndQueuesNothingAfterIt) {
    // The host reset its pipes in the middle of a reply: what is left of the
    // reply must not reach it as the answer to its next request.
    struct Case {
        const char* what;
        void (*reset)();
        size_t before;  // a reply in flight, never fetched, ahead of the one cut
        bool refused;   // the endpoint refuses the next piece once, as while it is reset
        bool session_ends;
    } cases[] = {
        {"SET_CONFIGURATION 1 repeated", [] { ASSERT_EQ(kstub::Configure(1), 0); }, 0, false, false},
        {"SET_INTERFACE 0", [] { ASSERT_EQ(kstub::Setup(USB_RECIP_INTERFACE, USB_REQ_SET_INTERFACE, 0, 0, 0), 0); },
         0, false, false},
        {"a piece refused by the reset", [] { ASSERT_EQ(kstub::Configure(1), 0); }, 0, true, false},
        {"before any piece went", [] { ASSERT_EQ(kstub::Configure(1), 0); }, kFrame, false, false},
        {"disconnect", [] { kstub::Disconnect(); }, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes reply = Pattern(40000), stale = Pattern(kFrame, 2), got;
        if (c.before) {
            ASSERT_EQ(Write(stale.data(), c.before), static_cast<ssize_t>(c.before));
        } else {
            kstub::AtNextWait([&] { got = kstub::HostTake(in_).data; });  // the first 16 KiB
        }
        kstub::AtNextWait([&] {
            c.reset();
            if (c.refused)
                in_->kstub.queue_refusals = 1;
        });
        EXPECT_EQ(Write(reply.data(), reply.size()), -EIO);
        EXPECT_EQ(got, c.before ? Bytes() : Bytes(reply.begin(), reply.begin() + kChunk));
        EXPECT_FALSE(kstub::InQueued(in_)) << "a piece of the cut reply went after the reset";
        in_->kstub.queue_refusals = 0;
        if (c.session_ends) {
            Close();
            OpenDevice();
            ASSERT_EQ(kstub::Configure(1), 0);
        }
        // The next reply is the next thing the host gets.
        Bytes next = Pattern(kFrame, 11);
        EXPECT_EQ(Write(next.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(kstub::HostTake(in_).data, next);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

TEST_F(VdlinkTest, EndOfSessionFailsTheOpenDevice) {
    struct Case {
        const char* what;
        void (*end)();
    } cases[] = {
        {"configuration 0", [] { kstub::Configure(0); }},
        {"disconnect", [] { kstub::Disconnect(); }},
        {"bus reset", [] { kstub::BusReset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes buf(kFrame);
        kstub::AtNextWait(c.end);
        EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
        EXPECT_FALSE(out_->kstub.enabled);
        EXPECT_EQ(Write(buf.data(), kFrame), -EIO);
        Close();
    }
}

TEST_F(VdlinkTest, EndOfSessionDropsTheFramesNotYetRead) {
    // A frame received before the session ended, whole or partly read, must
    // not answer the next session's first read.
    struct Case {
        const char* what;
        void (*end)();
        size_t read_first;  // of the old frame before the end; 0: a completed transfer not read
    } cases[] = {
        {"configuration 0, a frame completed", [] { kstub::Configure(0); }, 0},
        {"disconnect, a frame completed", [] { kstub::Disconnect(); }, 0},
        {"bus reset, a frame completed", [] { kstub::BusReset(); }, 0},
        {"configuration 0, a frame partly read", [] { kstub::Configure(0); }, 100},
        {"bus reset, a frame partly read", [] { kstub::BusReset(); }, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes old = Pattern(kFrame, 4), fresh = Pattern(kFrame, 8), buf(kFrame);
        if (c.read_first) {
            SendAtWait(old);
            ASSERT_EQ(Read(buf.data(), c.read_first), static_cast<ssize_t>(c.read_first));
        } else {
            EXPECT_EQ(Read(buf.data(), kFrame), 0);  // times out, its request left queued
            kstub::HostSend(out_, old);
        }
        c.end();
        EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
        Close();
        OpenDevice();
        ASSERT_EQ(kstub::Configure(1), 0);
        SendAtWait(fresh);
        EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(buf, fresh);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

TEST_F(VdlinkTest, ResetBeforeConfigurationLeavesTheOpenDeviceUsable) {
    OpenDevice();
    kstub::BusReset();  // enumeration
    ASSERT_EQ(kstub::Configure(1), 0);
    Bytes frame = Pattern(kFrame), buf(kFrame);
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, frame);
}

// ---- Open ---------------------------------------------------------------

TEST_F(VdlinkTest, OneOpenAtATimeAndReopenClearsTheError) {
    OpenDevice();
    file second{};
    EXPECT_EQ(Open(&second), -EBUSY);
    ASSERT_EQ(kstub::Configure(1), 0);
    Bytes buf(kFrame), frame = Pattern(kFrame);
    kstub::AtNextWait([this] { kstub::HostFail(out_, -EPROTO); });
    EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
    EXPECT_EQ(Read(buf.data(), kFrame), -EIO);  // until reopened
    Close();
    EXPECT_EQ(Open(&second), 0);
    Fops()->release(&inode_, &second);
    OpenDevice();
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, frame);
}

// ---- Read ---------------------------------------------------------------

TEST_F(VdlinkTest, ReadsFramesAndTimesOut) {
    Online();
    Bytes frame = Pattern(kFrame), buf(2 * kFrame);
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buf.begin()));
    EXPECT_EQ(kstub::Jiffies(), 0);

    // No traffic: 0 after 500 ms.
    EXPECT_EQ(Read(buf.data(), kFrame), 0);
    EXPECT_EQ(kstub::Jiffies(), kReadTimeout);

    // One frame for a read of two: the frame, at once.
    Bytes second = Pattern(kFrame, 7);
    SendAtWait(second);
    EXPECT_EQ(Read(buf.data(), 2 * kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buf.begin()));
    EXPECT_EQ(kstub::Jiffies(), kReadTimeout);
}

TEST_F(VdlinkTest, AReadEndsWithinItsTimeOutFromItsStartAndMergesNoTransfers) {
    // What the host sends meanwhile neither holds a read open nor joins
    // transfers apart in time into one frame.
    Online();
    Bytes buf(kFrame);
    long start = kstub::Jiffies();
    for (int i = 0; i < 4; i++)  // a zero-length packet every 100 ms
        kstub::AtNextWait([this] {
            kstub::Sleep(kReadTimeout / 5);
            kstub::HostSend(out_, {});
        });
    EXPECT_EQ(Read(buf.data(), kFrame), 0);
    EXPECT_EQ(kstub::Jiffies() - start, kReadTimeout);
    for (unsigned char byte = 1; byte <= 3; byte++) {  // one byte every 300 ms
        SCOPED_TRACE(testing::Message() << "byte " << int(byte));
        start = kstub::Jiffies();
        kstub::AtNextWait([this, byte] {
            kstub::Sleep(3 * kReadTimeout / 5);
            kstub::HostSend(out_, {byte});
        });
        ASSERT_EQ(Read(buf.data(), kFrame), 1);
        EXPECT_EQ(buf[0], byte);
        EXPECT_EQ(kstub::Jiffies() - start, 3 * kReadTimeout / 5);
    }
    // A read of less than a transfer leaves the rest for the next read, but
    // the next read takes only that rest.
    Bytes frame = Pattern(kFrame), next = Pattern(kFrame, 9);
    SendAtWait(frame);
    ASSERT_EQ(Read(buf.data(), 400), 400);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame - 400));
    EXPECT_TRUE(std::equal(frame.begin() + 400, frame.end(), buf.begin()));
}

TEST_F(VdlinkTest, ReadsAFrameInPiecesAndSkipsEmptyTransfers) {
    Online();
    Bytes frame = Pattern(kFrame), got, buf(kFrame);
    kstub::AtNextWait([this] { kstub::HostSend(out_, {}); });  // a zero-length packet
    SendAtWait(frame);
    for (size_t piece : {100, 300, 112}) {
        ASSERT_EQ(Read(buf.data(), piece), static_cast<ssize_t>(piece));
        got.insert(got.end(), buf.begin(), buf.begin() + piece);
    }
    EXPECT_EQ(got, frame);
    // A short transfer is read as it came.
    Bytes shortFrame = Pattern(37, 3);
    SendAtWait(shortFrame);
    EXPECT_EQ(Read(buf.data(), kFrame), 37);
    EXPECT_TRUE(std::equal(shortFrame.begin(), shortFrame.end(), buf.begin()));
}

TEST_F(VdlinkTest, ReadWaitsForTheHostToConfigure) {
    OpenDevice();
    Bytes frame = Pattern(kFrame), buf(kFrame);
    kstub::AtNextWait([] { ASSERT_EQ(kstub::Configure(1), 0); });
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, frame);
    EXPECT_EQ(Read(buf.data(), 0), 0);
}

TEST_F(VdlinkTest, ReadInterruptedBySignal) {
    OpenDevice();
    Bytes buf(2 * kFrame), frame = Pattern(kFrame);
    kstub::SignalAtNextWait();  // waiting for the host to configure
    EXPECT_EQ(Read(buf.data(), kFrame), -ERESTARTSYS);
    ASSERT_EQ(kstub::Configure(1), 0);
    kstub::SignalAtNextWait();  // waiting for a frame
    EXPECT_EQ(Read(buf.data(), kFrame), -ERESTARTSYS);
    // The frame that comes next is the next read's.
    SendAtWait(frame);
    EXPECT_EQ(Read(buf.data(), 2 * kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buf.begin()));
}

TEST_F(VdlinkTest, ReadFailures) {
    Online();
    Bytes frame = Pattern(kFrame), buf(kFrame);
    // A bad buffer: -EFAULT, and the frame stays for the next read.
    SendAtWait(frame);
    EXPECT_EQ(Read(kstub_bad_user, kFrame), -EFAULT);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, frame);
    // A second reader while one waits.
    kstub::AtNextWait([&] {
        file other{};
        other.private_data = file_.private_data;
        loff_t pos = 0;
        EXPECT_EQ(Fops()->read(&other, reinterpret_cast<char*>(buf.data()), kFrame, &pos), -EBUSY);
    });
    EXPECT_EQ(Read(buf.data(), kFrame), 0);
    // The controller refuses the OUT request.
    Close();
    OpenDevice();
    Bytes flush(kFrame);
    kstub::HostSend(out_, {});  // the queued request comes back empty
    out_->kstub.queue_error = -ENOMEM;
    EXPECT_EQ(Read(flush.data(), kFrame), -EIO);
    out_->kstub.queue_error = 0;
    EXPECT_EQ(Read(flush.data(), kFrame), -EIO) << "the error flag stays until reopened";
}

// ---- Write --------------------------------------------------------------

TEST_F(VdlinkTest, LongReplyGoesInChunksOfTheOneInRequest) {
    Online();
    Bytes reply = Pattern(40000), got;
    std::vector<size_t> sizes;
    std::vector<bool> zlps;
    auto take = [&] {
        kstub::InTransfer t = kstub::HostTake(in_);
        sizes.push_back(t.data.size());
        zlps.push_back(t.zlp);
        got.insert(got.end(), t.data.begin(), t.data.end());
    };
    kstub::AtNextWait(take);
    kstub::AtNextWait(take);
    EXPECT_EQ(Write(reply.data(), reply.size()), 40000);
    take();  // the last chunk is still in flight when the write returns
    EXPECT_EQ(sizes, (std::vector<size_t>{16384, 16384, 7232}));
    EXPECT_EQ(zlps, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(got, reply);
}

TEST_F(VdlinkTest, ReplyEndsWithItsLastPacketWithoutAZeroLengthOne) {
    // The host reads each reply by its length: a zero-length packet after
    // whole packets would be the answer to its next read.
    struct Case {
        usb_device_speed speed;
        size_t length;
    } cases[] = {
        {USB_SPEED_HIGH, 1},      {USB_SPEED_HIGH, 512},        {USB_SPEED_HIGH, 1024},
        {USB_SPEED_HIGH, kChunk}, {USB_SPEED_HIGH, 2 * kChunk}, {USB_SPEED_HIGH, kChunk + 64},
        {USB_SPEED_FULL, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes");
        kstub::SetSpeed(c.speed);
        Online();
        Bytes reply = Pattern(c.length), got;
        auto take = [&] {
            kstub::InTransfer t = kstub::HostTake(in_);
            EXPECT_FALSE(t.zlp) << "after byte " << got.size() + t.data.size();
            got.insert(got.end(), t.data.begin(), t.data.end());
        };
        for (size_t left = c.length; left > kChunk; left -= kChunk)
            kstub::AtNextWait(take);
        EXPECT_EQ(Write(reply.data(), c.length), static_cast<ssize_t>(c.length));
        take();
        EXPECT_EQ(got, reply);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

TEST_F(VdlinkTest, WriteTimesOutWhenTheHostDoesNotReadAndTakesItsRequestBack) {
    struct Case {
        const char* what;
        size_t first, second;  // the second waits for the first's request
    } cases[] = {
        {"a reply while the last is not fetched", kFrame, kFrame},
        {"the second chunk of one reply", 0, 2 * kChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        long start = kstub::Jiffies();
        int flushes = in_->kstub.flushes, halts = in_->kstub.halts_cleared;
        Bytes stale = Pattern(c.first ? c.first : kChunk, 3), reply = Pattern(c.second);
        if (c.first) {
            EXPECT_EQ(Write(stale.data(), c.first), static_cast<ssize_t>(c.first));  // never fetched
        }
        EXPECT_EQ(Write(reply.data(), c.second), 0);
        EXPECT_EQ(kstub::Jiffies() - start, kWriteTimeout);
        // Nothing is left for the host to fetch late.
        EXPECT_FALSE(kstub::InQueued(in_));
        EXPECT_EQ(in_->kstub.flushes, flushes + 1);
        EXPECT_EQ(in_->kstub.halts_cleared, halts + 1);
        EXPECT_EQ(kstub::Log().find("req->status"), std::string::npos);
        EXPECT_EQ(Write(reply.data(), kFrame), -EIO);
        Bytes buf(kFrame);
        EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
        // Reopened, the next reply is the next thing the host gets.
        Close();
        OpenDevice();
        Bytes next = Pattern(kFrame, 11);
        EXPECT_EQ(Write(next.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(kstub::HostTake(in_).data, next);
        Close();
    }
    EXPECT_EQ(in_->kstub.dequeues, 2);
}

TEST_F(VdlinkTest, SignalDuringAWriteReturnsTheBytesSent) {
    Online();
    Bytes reply = Pattern(2 * kChunk + 100);
    // The first chunk is queued; a signal while waiting to send the second.
    kstub::SignalAtNextWait();
    EXPECT_EQ(Write(reply.data(), reply.size()), static_cast<ssize_t>(kChunk));
    // What was counted goes out, and the device stays usable.
    EXPECT_EQ(kstub::HostTake(in_).data, Bytes(reply.begin(), reply.begin() + kChunk));
    EXPECT_EQ(in_->kstub.dequeues + in_->kstub.flushes, 0);
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, Bytes(reply.begin(), reply.begin() + kFrame));
}

TEST_F(VdlinkTest, AWriteThatFaultsAfterAPieceReturnsTheBytesSent) {
    // The caller's buffer ends in memory it cannot read: the pieces queued
    // before the fault are what was written; a call for the rest gets the
    // fault, and the device goes on.
    Online();
    const Bytes first = Pattern(kChunk, 4);
    std::copy(first.begin(), first.end(), kstub_half_bad_user);
    Bytes got;
    kstub::AtNextWait([&] { got = kstub::HostTake(in_).data; });  // the write waits for the request
    EXPECT_EQ(Write(kstub_half_bad_user, KSTUB_HALF_BAD), static_cast<ssize_t>(kChunk));
    EXPECT_EQ(got, first);
    EXPECT_FALSE(kstub::InQueued(in_));
    EXPECT_EQ(Write(kstub_half_bad_user + kChunk, KSTUB_HALF_BAD - kChunk), -EFAULT);
    Bytes reply = Pattern(kFrame, 5), buf(kFrame);
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, reply);
    SendAtWait(reply);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
}

TEST_F(VdlinkTest, WriteFailuresGiveTheRequestBack) {
    Online();
    Bytes reply = Pattern(kFrame);
    // A bad buffer: -EFAULT; the request is free for the next write.
    EXPECT_EQ(Write(kstub_bad_user, kFrame), -EFAULT);
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, reply);
    // A signal before anything was queued fails the write and the device,
    // and takes back the reply still in flight.
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    kstub::SignalAtNextWait();
    EXPECT_EQ(Write(reply.data(), kFrame), -ERESTARTSYS);
    EXPECT_FALSE(kstub::InQueued(in_));
    EXPECT_EQ(Write(reply.data(), kFrame), -EIO);
    Close();
    OpenDevice();
    // A second writer while one waits for the request in flight.
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    kstub::AtNextWait([&] {
        file other{};
        other.private_data = file_.private_data;
        loff_t pos = 0;
        EXPECT_EQ(Fops()->write(&other, reinterpret_cast<const char*>(reply.data()), kFrame, &pos), -EBUSY);
        kstub::HostTake(in_);
    });
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    kstub::HostTake(in_);
    // The controller refuses the IN request: -EIO, and after reopening the
    // request is there again.
    in_->kstub.queue_error = -ENOMEM;
    EXPECT_EQ(Write(reply.data(), kFrame), -EIO);
    EXPECT_EQ(in_->kstub.flushes, 2);  // the signal's and this one
    in_->kstub.queue_error = 0;
    Close();
    OpenDevice();
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, reply);
}

TEST_F(VdlinkTest, TransferErrorsFailTheDevice) {
    Online();
    Bytes reply = Pattern(kFrame), buf(kFrame);
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    kstub::HostFail(in_, -EPIPE);
    EXPECT_NE(kstub::Log().find("<3>req->status:-32\n<3>in:0\n"), std::string::npos);
    EXPECT_EQ(Write(reply.data(), kFrame), -EIO);
    EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
}

// ---- Abandoned replies --------------------------------------------------

// A request or reply numbered n in its first four bytes.
Bytes Numbered(uint32_t n, size_t length = kFrame) {
    Bytes b = Pattern(length, n);
    memcpy(b.data(), &n, sizeof n);
    return b;
}

uint32_t NumberOf(const Bytes& b) {
    uint32_t n = 0;
    if (b.size() >= sizeof n)
        memcpy(&n, b.data(), sizeof n);
    return n;
}

TEST_F(VdlinkTest, EveryReplyAnswersItsOwnRequest) {
    // As the firmware serves: a request read, its reply written. A host that
    // did not fetch reply 1 (its read timed out, or it was killed) sends
    // request 2 and reads at once: it must get reply 2, not reply 1.
    struct Case {
        const char* what;
        long pause;          // between reply 1 and request 2
        bool gone_at_once;   // reply 1 taken back when request 2 arrives
    } cases[] = {
        {"request 2 within the write time-out", 0, true},
        {"request 2 after the write time-out", kWriteTimeout, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes buf(kFrame);
        SendAtWait(Numbered(1));
        ASSERT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
        ASSERT_EQ(Write(Numbered(NumberOf(buf)).data(), kFrame), static_cast<ssize_t>(kFrame));
        kstub::Sleep(c.pause);
        EXPECT_EQ(kstub::InQueued(in_), c.gone_at_once) << "the reply not fetched in time is taken back";
        bool queued_when_read = true;
        kstub::AtNextWait([&] {
            kstub::HostSend(out_, Numbered(2));
            queued_when_read = kstub::InQueued(in_);
        });
        ASSERT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(NumberOf(buf), 2u);
        EXPECT_FALSE(queued_when_read) << "reply 1 still queued once request 2 arrived";
        // The device goes on: the next replies are the requests' own.
        for (uint32_t n : {2u, 3u}) {
            if (n == 3) {
                SendAtWait(Numbered(3));
                ASSERT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
            }
            ASSERT_EQ(Write(Numbered(NumberOf(buf)).data(), kFrame), static_cast<ssize_t>(kFrame));
            EXPECT_EQ(NumberOf(kstub::HostTake(in_).data), n);
        }
        EXPECT_EQ(kstub::Log().find("req->status"), std::string::npos);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

TEST_F(VdlinkTest, AReplyNotFetchedIsTakenBackWhileTheFirmwareReads) {
    Online();
    Bytes buf(kFrame), reply = Numbered(1);
    ASSERT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    long start = kstub::Jiffies();
    EXPECT_EQ(Read(buf.data(), kFrame), 0);
    EXPECT_EQ(kstub::Jiffies() - start, kReadTimeout);
    EXPECT_FALSE(kstub::InQueued(in_));
    EXPECT_EQ(in_->kstub.dequeues, 1);
    // A zero-length transfer is no request: a reply stays for the host.
    ASSERT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    kstub::AtNextWait([this] { kstub::HostSend(out_, {}); });
    SendAtWait(Numbered(2));
    ASSERT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(in_->kstub.dequeues, 2) << "the frame took the reply back, the empty transfer did not";
}

TEST_F(VdlinkTest, AFrameInTheMiddleOfAReplyCutsIt) {
    // The host read the first 16 KiB of a reply, then sent its next request:
    // nothing more of the reply goes; the write fails.
    Online();
    Bytes buf(kFrame), reply = Pattern(40000);
    EXPECT_EQ(Read(buf.data(), kFrame), 0);  // its request stays queued
    kstub::AtNextWait([this] {
        kstub::HostTake(in_);
        kstub::HostSend(out_, Numbered(7));
    });
    EXPECT_EQ(Write(reply.data(), reply.size()), -EIO);
    EXPECT_FALSE(kstub::InQueued(in_));
    Close();
    OpenDevice();
    ASSERT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(NumberOf(buf), 7u);
    ASSERT_EQ(Write(Numbered(7).data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(NumberOf(kstub::HostTake(in_).data), 7u);
}

TEST_F(VdlinkTest, WhatTheHostDoesWhileAPieceIsQueuedDecidesTheWrite) {
    // The host acts before the writer goes on from queueing its piece: a
    // piece it took is sent whatever it does next; one it did not take is
    // taken back when it resets its pipes or sends its next request.
    struct Case {
        const char* what;
        bool take;
        void (*then)(usb_ep* out);
        ssize_t result;
    } cases[] = {
        {"taken, then a reset", true, [](usb_ep*) { ASSERT_EQ(kstub::Configure(1), 0); }, kFrame},
        {"taken, then the next request", true, [](usb_ep* out) { kstub::HostSend(out, Numbered(2)); }, kFrame},
        {"a reset", false, [](usb_ep*) { ASSERT_EQ(kstub::Configure(1), 0); }, -EIO},
        {"the next request", false, [](usb_ep* out) { kstub::HostSend(out, Numbered(2)); }, -EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes buf(kFrame);
        EXPECT_EQ(Read(buf.data(), kFrame), 0);  // its request stays queued
        Bytes got;
        kstub::AtNextQueue(in_, [&] {
            if (c.take)
                got = kstub::HostTake(in_).data;
            c.then(out_);
        });
        EXPECT_EQ(Write(Numbered(1).data(), kFrame), c.result);
        EXPECT_EQ(NumberOf(got), c.take ? 1u : 0u);
        EXPECT_FALSE(kstub::InQueued(in_));
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

// ---- Unbind -------------------------------------------------------------

TEST_F(VdlinkTest, UnbindFreesEveryRequestAndRebindWorks) {
    Online();
    Bytes frame = Pattern(kFrame), buf(100), reply = Pattern(kFrame, 9);
    SendAtWait(frame);
    ASSERT_EQ(Read(buf.data(), 100), 100);  // a frame half read
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));  // in flight
    kstub::Unbind();
    EXPECT_EQ(Read(buf.data(), 100), -EIO);
    EXPECT_EQ(kstub::LiveAllocations(), 3) << "only the state and its buffers are left";
    // The controller comes back.
    ASSERT_EQ(kstub::Bind(), 0);
    Close();
    Online();
    SendAtWait(frame);
    Bytes whole(kFrame);
    EXPECT_EQ(Read(whole.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(whole, frame);
}

// A queue that raced the endpoint's disable at the end of the session can
// leave a request on the controller: the unbind takes it back before it
// frees it (the fake records a request freed while queued).
TEST_F(VdlinkTest, UnbindTakesBackARequestLeftOnADisabledEndpoint) {
    Online();
    Bytes buf(kFrame), reply = Pattern(kFrame);
    EXPECT_EQ(Read(buf.data(), kFrame), 0);  // its request stays queued
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));  // not fetched
    in_->kstub.kept_at_disable = out_->kstub.kept_at_disable = 1;
    kstub::Unbind();
    EXPECT_FALSE(kstub::InQueued(in_) || kstub::OutQueued(out_));
    EXPECT_EQ(kstub::LiveAllocations(), 3) << "only the state and its buffers are left";
    in_->kstub.kept_at_disable = out_->kstub.kept_at_disable = 0;
    ASSERT_EQ(kstub::Bind(), 0);
    Close();
    Online();
    SendAtWait(reply);
    EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, reply);
}

// A call still under way when the unbind's wait for it runs out (a write
// taking its reply back from a controller that gives dequeued requests back
// only at the endpoint's disable): the unbind leaves the call's endpoints
// enabled and its request queued, the call makes no more calls once it sees
// the unbind; the next bind is refused while the call lasts and, once it
// ended, disables those endpoints and frees what the unbind left, and so
// does an unload. Told of the disconnect first, the driver disables the
// endpoints as at any end of a session.
TEST_F(VdlinkTest, ACallOutlastingTheUnbindWaitHoldsTheNextBind) {
    in_->kstub.dequeue_later = 1;
    struct Case {
        const char* what;
        bool disconnect, unload;
    } cases[] = {
        {"disconnected, bound again", true, false},
        {"bound again", false, false},
        {"unloaded", false, true},  // last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Online();
        Bytes reply = Pattern(kFrame);
        ASSERT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));  // not fetched
        const int flushes = in_->kstub.flushes, halts = in_->kstub.halts_cleared;
        const int disables = in_->kstub.disables + out_->kstub.disables;
        bool enabled = false, queued = false;
        int bind = 0;
        // The next write fails before queueing anything and takes the reply
        // back; while it waits for the request, the controller goes and comes.
        kstub::SignalAtNextWait();
        kstub::AtNextWait([&] {
            if (c.disconnect)
                kstub::Unbind();
            else
                kstub::UnbindWithoutDisconnect();
            enabled = in_->kstub.enabled && out_->kstub.enabled;
            queued = kstub::InQueued(in_);
            bind = kstub::Bind();
        });
        EXPECT_EQ(Write(reply.data(), kFrame), -ERESTARTSYS);
        EXPECT_NE(kstub::Log().find("<3>DDS120M*: endpoints still in use at unbind, left as they are\n"),
                  std::string::npos);
        EXPECT_EQ(enabled, !c.disconnect) << "the unbind disabled the endpoints the call holds";
        EXPECT_EQ(queued, !c.disconnect);
        EXPECT_EQ(bind, -EBUSY);
        EXPECT_NE(kstub::Log().find("<3>DDS120M*: endpoints of the last binding still in use, bind refused\n"),
                  std::string::npos);
        EXPECT_EQ(in_->kstub.flushes, flushes);
        EXPECT_EQ(in_->kstub.halts_cleared, halts);
        Close();
        if (c.unload) {
            kstub_module_exit();
            EXPECT_FALSE(in_->kstub.enabled || out_->kstub.enabled);
            EXPECT_EQ(kstub::LiveAllocations(), 0);
            break;
        }
        ASSERT_EQ(kstub::Bind(), 0);
        EXPECT_FALSE(in_->kstub.enabled || out_->kstub.enabled);
        EXPECT_EQ(in_->kstub.disables + out_->kstub.disables, disables + 2);
        EXPECT_EQ(kstub::LiveAllocations(), 7) << "the state, its buffers, the requests and ep0's buffer";
        Online();
        EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(kstub::HostTake(in_).data, reply);
        Bytes frame = Pattern(kFrame, 4), buf(kFrame);
        SendAtWait(frame);
        EXPECT_EQ(Read(buf.data(), kFrame), static_cast<ssize_t>(kFrame));
        EXPECT_EQ(buf, frame);
        ASSERT_EQ(kstub::Configure(0), 0);
        Close();
    }
}

// ---- Unbind against the file operations (threads) ------------------------

// A test's threads, joined when it returns, also early on a failed assertion
// (a thread left joinable would abort the process); unblock first ends what
// they may still wait for.
class Threads {
public:
    explicit Threads(std::function<void()> unblock) : unblock_(std::move(unblock)) {}
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() {
        unblock_();
        Join();
    }
    template <class F>
    void Start(F&& f) {
        threads_.emplace_back(std::forward<F>(f));
    }
    void Join() {
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    std::function<void()> unblock_;
    std::vector<std::thread> threads_;
};

TEST_F(VdlinkTest, OpenAndWriteRacingUnbindAndBind) {
    // One thread opens, writes a frame and closes; another unbinds and binds
    // the controller again until the first has met both outcomes often; a
    // host takes what comes. No endpoint or request may be used once unbound
    // or freed (the fake records it), no unbind may run out its wait for the
    // calls under way, and an open or write after an unbind fails.
    kstub::Threaded();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, refused{0}, written{0}, failed{0}, odd{0};
    Threads threads([&] { stop = true; });
    threads.Start([&] {
        while (!stop)
            if (kstub::WaitQueued(in_, 20))
                kstub::HostTryTake(in_);
    });
    threads.Start([&] {
        const Bytes frame = Pattern(kFrame);
        while (!stop) {
            file f{};
            int r = Fops()->open(&inode_, &f);
            if (r != 0) {
                (r == -ENODEV ? refused : odd)++;
                continue;
            }
            opened++;
            loff_t pos = 0;
            ssize_t n = Fops()->write(&f, reinterpret_cast<const char*>(frame.data()), kFrame, &pos);
            (n == static_cast<ssize_t>(kFrame) ? written : n == -EIO || n == 0 ? failed : odd)++;
            Fops()->release(&inode_, &f);
        }
    });
    for (int i = 0; i < 300 || written < 100 || refused < 100; i++) {
        kstub::Unbind();
        ASSERT_EQ(kstub::Bind(), 0);
        ASSERT_EQ(kstub::Configure(1), 0);
    }
    stop = true;
    threads.Join();
    EXPECT_EQ(kstub::Log().find("still in use"), std::string::npos) << kstub::Log();
    EXPECT_EQ(odd, 0);
}

// A caller whose memory holds a copy back (a page that never comes in) holds
// neither an unbind nor the next binding; what it did not queue before the
// unbind goes nowhere.
TEST_F(VdlinkTest, AWriteHeldInACopyHoldsNoUnbind) {
    kstub::Threaded();
    Online();
    ssize_t result = 1;
    Threads threads(kstub::ReleaseUserCopies);
    threads.Start([&] { result = Write(kstub_held_user, kFrame); });
    ASSERT_TRUE(kstub::WaitHeldCopies(1));
    kstub::Unbind();
    ASSERT_EQ(kstub::Bind(), 0);
    ASSERT_EQ(kstub::Configure(1), 0);
    kstub::ReleaseUserCopies();
    threads.Join();
    EXPECT_EQ(result, -EIO);
    EXPECT_FALSE(kstub::InQueued(in_)) << "the old write queued on the new binding";
    Close();
    OpenDevice();
    Bytes reply = Pattern(kFrame, 6);
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, reply);
}

TEST_F(VdlinkTest, AReadHeldInACopyHoldsNoUnbind) {
    kstub::Threaded();
    Online();
    Bytes frame = Pattern(kFrame, 2), fresh = Pattern(kFrame, 3), buf(kFrame);
    std::atomic<bool> stop{false};
    // Reads until something comes: a read that times out leaves its request
    // queued, so a frame the host sends after it is the next read's.
    auto read_frame = [&](void* to) {
        ssize_t r;
        do
            r = Read(to, kFrame);
        while (r == 0 && !stop);
        return r;
    };
    ssize_t result = 1;
    Threads threads([&] {
        stop = true;
        kstub::ReleaseUserCopies();
    });
    threads.Start([&] { result = read_frame(kstub_held_user); });
    ASSERT_TRUE(kstub::WaitQueued(out_, 5000));
    kstub::HostSend(out_, frame);
    ASSERT_TRUE(kstub::WaitHeldCopies(1));
    kstub::Unbind();
    ASSERT_EQ(kstub::Bind(), 0);
    ASSERT_EQ(kstub::Configure(1), 0);
    kstub::ReleaseUserCopies();
    threads.Join();
    EXPECT_EQ(result, static_cast<ssize_t>(kFrame)) << "the frame came before the unbind";
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), reinterpret_cast<unsigned char*>(kstub_held_user)));
    EXPECT_EQ(Read(buf.data(), kFrame), -EIO);
    // Reopened, the new binding's request serves the next frame.
    Close();
    OpenDevice();
    threads.Start([&] { result = read_frame(buf.data()); });
    ASSERT_TRUE(kstub::WaitQueued(out_, 5000));
    kstub::HostSend(out_, fresh);
    threads.Join();
    EXPECT_EQ(result, static_cast<ssize_t>(kFrame));
    EXPECT_EQ(buf, fresh);
}

// A call held inside the controller past the unbind's wait: the unbind
// leaves the endpoints as they are, the next bind waits for the call to end
// and then disables them and frees what was left, and the device works on
// the new binding.
TEST_F(VdlinkTest, TheNextBindWaitsForACallHeldPastTheUnbindWait) {
    kstub::Threaded();
    Online();
    const Bytes reply = Pattern(kFrame, 3);
    ssize_t written = 1;
    int bound = 1;
    Threads threads(kstub::ReleaseQueue);
    kstub::HoldNextQueue(in_);
    threads.Start([&] { written = Write(reply.data(), kFrame); });
    ASSERT_TRUE(kstub::WaitQueueHeld());
    const int disables = in_->kstub.disables + out_->kstub.disables;
    kstub::UnbindWithoutDisconnect();  // runs out its wait
    EXPECT_NE(kstub::Log().find("<3>DDS120M*: endpoints still in use at unbind, left as they are\n"),
              std::string::npos);
    EXPECT_TRUE(in_->kstub.enabled && out_->kstub.enabled) << "disabled under the call";
    EXPECT_EQ(in_->kstub.disables + out_->kstub.disables, disables);
    threads.Start([&] { bound = kstub::Bind(); });
    ASSERT_TRUE(kstub::WaitSleeping(1));  // the bind, waiting for the call
    kstub::ReleaseQueue();
    threads.Join();
    EXPECT_EQ(written, -EIO);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(kstub::Log().find("bind refused"), std::string::npos);
    EXPECT_FALSE(in_->kstub.enabled || out_->kstub.enabled);
    EXPECT_EQ(in_->kstub.disables + out_->kstub.disables, disables + 2);
    EXPECT_EQ(in_->kstub.flushes + in_->kstub.halts_cleared, 0) << "the old write touched the new binding";
    Close();
    Online();
    EXPECT_EQ(Write(reply.data(), kFrame), static_cast<ssize_t>(kFrame));
    EXPECT_EQ(kstub::HostTake(in_).data, reply);
}

// A reader waiting (for the host to configure the device, or for a frame)
// when a write fails returns the error at once, not at its own time-out or
// never. A read that timed out before the failure is read again.
TEST_F(VdlinkTest, AFailedWriteEndsTheWaitOfAReader) {
    kstub::Threaded();
    struct Case {
        const char* what;
        bool configured;
        std::function<void()> fail;
    } cases[] = {
        {"not configured: the endpoint refuses the write", false,
         [this] { EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), -EIO); }},
        {"the controller refuses the write", true,
         [this] {
             in_->kstub.queue_error = -ENOMEM;
             EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), -EIO);
             in_->kstub.queue_error = 0;
         }},
        {"the write times out", true,
         [this] {
             EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), static_cast<ssize_t>(kFrame));  // not fetched
             EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), 0);
         }},
        {"the host fails the transfer", true,
         [this] {
             EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), static_cast<ssize_t>(kFrame));
             kstub::HostFail(in_, -EPIPE);
         }},
        {"the host disconnects during the write", true,
         [this] {
             EXPECT_EQ(Write(Pattern(kFrame).data(), kFrame), static_cast<ssize_t>(kFrame));
             kstub::Disconnect();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configured)
            Online();
        else
            OpenDevice();
        std::atomic<bool> failed{false};
        ssize_t result = 1;
        long start = 0, end = 0;
        Threads threads([&] { failed = true; });
        threads.Start([&] {
            Bytes buf(kFrame);
            do {
                start = kstub::Jiffies();
                result = Read(buf.data(), kFrame);
                end = kstub::Jiffies();
            } while (result == 0 && !failed);
        });
        ASSERT_TRUE(kstub::WaitSleeping(1));
        c.fail();
        failed = true;
        threads.Join();
        EXPECT_EQ(result, -EIO);
        EXPECT_LT(end - start, kReadTimeout) << "the reader waited to its own time-out";
        if (c.configured)
            kstub::Configure(0);
        Close();
    }
}

#if KSTUB_API >= 519
TEST_F(VdlinkTest, RegistersUnderItsModuleName) { EXPECT_STREQ(kstub::RegisteredName(), "g_vdlink"); }
#endif

}  // namespace
