// Line object: registration, requests, callbacks from a library thread, digit buffers.
#include <atomic>
#include <thread>

#include "oisdn32_fixture.h"

namespace tavrix::runtime::test {
namespace {

// A line that shows its stored-only fields and can take events on the library thread.
class TestLine : public tOISDN {
public:
    using tOISDN::tOISDN;
    // This has to happen in the derived destructor: once it ends, the arrived vector is gone and
    // virtual calls no longer reach this EventArrived.
    ~TestLine() override { Destroy(); }
    // Returning true takes the event, so it is not posted to the target. The members are written
    // on the library thread without a lock; a test may read them because Fire returns after the
    // callbacks have finished.
    bool EventArrived(uint16_t Code) override {
        arrivedOn = std::this_thread::get_id();
        arrived.push_back(Code);
        return Code == takeCode;
    }
    std::string ActiveNumber2Value() { return Peek(ActiveNumber2); }
    std::string AsrTextValue() { return Peek(AsrText); }
    int32_t AsrValueValue() { return Peek(AsrValue); }
    std::string ChannelTextValue() { return Peek(ChannelText); }
    std::string DtmfBufferValue() { return Peek(DTMFBuffer); }

    uint16_t takeCode = 0;  // EventArrived takes this code
    std::vector<uint16_t> arrived;
    std::thread::id arrivedOn;

private:
    // The copy is made while the line is locked and returned by value, so the caller holds nothing
    // that a callback could change after Unlock.
    template <class T>
    T Peek(const T& field) {
        Lock();
        T v = field;
        Unlock();
        return v;
    }
};

// Binds the fake library and registers one line on controller 2, which receives handle 0x101. A
// test that creates a second line gets 0x102 for it.
class LineTest : public BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = -1;
        ASSERT_EQ(BindTelephonyLibrary("", 0, status), 0);
        line_ = std::make_unique<TestLine>(clock_);
        ASSERT_EQ(line_->Create(target_, 2, "tavrix", "Line 1"), 0);
        // This is a snapshot. Creating another line overwrites the fake's record, while cb_ keeps
        // the user value of line_. Callbacks installed later, by Listen or AsrStart for example,
        // are not in it and must be read from fake_->callbacks.
        cb_ = fake_->callbacks;
    }
    void TearDown() override {
        // Destroying the line calls into the library to release the handle, so it has to come
        // before the base class unbinds that library.
        line_.reset();
        BindingFixture::TearDown();
    }
    // The codes posted since the last call; each must carry ZELO32MSG and the handle.
    std::vector<uint16_t> Posted() {
        // Emptying the target makes consecutive calls independent. The low sixteen bits of wParam
        // are the code. The fixed handle 0x101 means this helper suits line_ but not a second
        // line.
        std::vector<uint16_t> codes;
        for (const Message& m : target_.Take()) {
            EXPECT_EQ(m.id, Zelo32MsgId);
            EXPECT_EQ(m.lParam, 0x101);
            codes.push_back(static_cast<uint16_t>(m.wParam));
        }
        return codes;
    }
    void Fire(const std::function<void()>& fn) {
        OnLibraryThread(fn);
    }

    // The clock and the target are declared before line_ because the line refers to both, and
    // members are destroyed in reverse order.
    platform::ManualClock clock_;
    RecordingTarget target_;
    std::unique_ptr<TestLine> line_;
    FakeZelo32Callbacks cb_;
};

using Codes = std::vector<uint16_t>;

TEST_F(LineTest, CreateRegistersWithTheLineAsUserValueAndInstallsElevenCallbacks) {
    EXPECT_EQ(line_->Handle, 0x101);
    EXPECT_EQ(line_->Controller, 2);
    EXPECT_EQ(line_->Window, &target_);
    const FakeZelo32Call reg = LastCall("ZELO32_REGISTER");
    EXPECT_EQ(reg.ints, (std::vector<int64_t>{2, 0, 0, 0}));
    EXPECT_EQ(reg.texts, (std::vector<std::string>{"tavrix", "Line 1"}));
    // The pointer is converted to tOISDN* before it becomes an integer. A callback gets back just
    // the number and can recover the line only through the same type, since a base and a derived
    // pointer need not have equal values.
    EXPECT_EQ(cb_.user, reinterpret_cast<uintptr_t>(static_cast<tOISDN*>(line_.get())));
    EXPECT_EQ(cb_.registrations,
              (std::vector<std::string>{"ZELO32_ON_DISCONNECT", "ZELO32_ON_ACTIVE",
                                        "ZELO32_ON_COMPLETE", "ZELO32_ON_PROGRESS",
                                        "ZELO32_ON_REDIR", "ZELO32_ON_NAME", "ZELO32_ON_KEYPAD",
                                        "ZELO32_ON_USERUSER", "ZELO32_ON_DISPLAY",
                                        "ZELO32_ON_CHANID", "ZELO32_ON_HOLD"}));
    line_->Destroy();
    EXPECT_EQ(fake_->releasedHandle, 0x101);
    EXPECT_EQ(line_->LastResult, 0);
    line_->Destroy();  // released once only
    EXPECT_EQ(Calls("ZELO32_RELEASE").size(), 1u);
}

TEST_F(LineTest, FailedRegistrationLeavesHandleMinusOneAndNoCallbacks) {
    {
        std::lock_guard lock(fake_->mu);
        fake_->registerResult = ZELO32_ERR_NO_SLOT;
        // SetUp has already registered line_ and filled this list with its callbacks. Without the
        // clear, the emptiness check below would see those entries and not the outcome of the
        // failed Create.
        fake_->callbacks.registrations.clear();
    }
    TestLine line(clock_);
    EXPECT_EQ(line.Create(target_, 1, "tavrix", "x"), ZELO32_ERR_NO_SLOT);
    EXPECT_EQ(line.Handle, -1);
    EXPECT_EQ(line.LastResult, ZELO32_ERR_NO_SLOT);
    EXPECT_TRUE(fake_->callbacks.registrations.empty());
    // Still usable and destroyable: requests fail in the library with the bad handle.
    line.SetCallingNumber("1");
    EXPECT_EQ(line.GetCallingNumber(), "1");
    // The failed line still sends its release request with handle -1, which is why LastResult
    // changes from the registration error to the handle error.
    line.Destroy();
    EXPECT_EQ(line.LastResult, ZELO32_ERR_HANDLE);
    EXPECT_EQ(fake_->releasedHandle, -1);
}

// One callback row: what the library calls, the codes posted, the fields stored.
struct Row {
    const char* what;
    std::function<void(const FakeZelo32Callbacks&, uintptr_t)> fire;
    Codes codes;
    std::function<void(TestLine&)> check;
};

// The rows run in order on one line and build on each other. The second row expects the
// redirection stored by the first to be gone, and the voice row expects the block left by the fax
// row, so a row cannot be moved or removed without checking its neighbours.
TEST_F(LineTest, CallbacksStoreTheirDataAndPostTheirCodes) {
    tFaxInfo fax{};
    // Neighbouring bytes differ by 7 modulo 256, starting 1, 8, 15, so a copy that is shifted or
    // cut short does not compare equal.
    for (size_t i = 0; i < fax.size(); ++i) fax[i] = static_cast<uint8_t>(i * 7 + 1);
    const int32_t h = 0x101;
    const std::vector<Row> rows = {
        {"redirection", [&](auto& c, uintptr_t u) { c.redir(h, 3, "0301234", u); }, {9},
         [](TestLine& l) {
             EXPECT_EQ(l.GetRedirReason(), 3);
             EXPECT_EQ(l.GetRedirNumber(), "0301234");
         }},
        {"incoming call clears the redirection",
         [&](auto&, uintptr_t u) {
             // Listen is what installs the connect callback, so the record is read again
             // afterwards instead of using the c parameter. The assertion sits in a lambda
             // returning void: a failure leaves the lambda, and the row's remaining checks still
             // run.
             ASSERT_EQ(0, line_->Listen(0x40000003));
             const FakeZelo32Callbacks now = fake_->callbacks;
             EXPECT_EQ(now.listenMask, 0x40000003u);
             EXPECT_EQ(now.connect2(h, 2, "100", "7", "0401", "0402", "9", nullptr, u), 0);
         },
         {1},
         [](TestLine& l) {
             EXPECT_EQ(l.GetRedirReason(), 0);
             EXPECT_EQ(l.GetRedirNumber(), "");
             EXPECT_EQ(l.GetBearerService(), 2);
             EXPECT_EQ(l.GetCalledNumber(), "100");
             EXPECT_EQ(l.GetCalledSubaddress(), "7");
             EXPECT_EQ(l.GetCallingNumber(), "0401");
             EXPECT_EQ(l.GetCallingNumber2(), "0402");
             EXPECT_EQ(l.GetCallingSubaddress(), "9");
         }},
        {"active fax connection keeps the block",
         [&](auto& c, uintptr_t u) { c.active(h, 2, "555", "1", fax.data(), u); }, {3},
         [&](TestLine& l) {
             EXPECT_EQ(l.GetActiveBMode(), 2);
             EXPECT_EQ(l.GetActiveNumber1(), "555");
             EXPECT_EQ(l.ActiveNumber2Value(), "1");
             tFaxInfo got{};
             l.GetActiveFaxInfo(got);
             EXPECT_EQ(got, fax);
         }},
        {"active voice connection ignores a block",
         [&](auto& c, uintptr_t u) {
             // The 0xEE filling differs from the block of the previous row. With mode 1 the line
             // must leave the stored block alone, so the check below still expects the old bytes.
             // The two null numbers are stored as empty strings.
             tFaxInfo other{};
             other.fill(0xEE);
             c.active(h, 1, nullptr, nullptr, other.data(), u);
         },
         {3},
         [&](TestLine& l) {
             EXPECT_EQ(l.GetActiveBMode(), 1);
             EXPECT_EQ(l.GetActiveNumber1(), "");
             tFaxInfo got{};
             l.GetActiveFaxInfo(got);
             EXPECT_EQ(got, fax);
         }},
        {"disconnect", [&](auto& c, uintptr_t u) { c.disconnect(h, 0x3490, fax.data(), 0, u); },
         {2},
         [&](TestLine& l) {
             // The last argument of the disconnect callback selects the code: 0 posts 2 here,
             // while 1 in the next row posts 12. The reason is stored in both cases.
             EXPECT_EQ(l.GetDisconnectReason(), 0x3490);
             tFaxInfo got{};
             l.GetDisconnectFaxInfo(got);
             EXPECT_EQ(got, fax);
         }},
        {"disconnect of the held call",
         [&](auto& c, uintptr_t u) { c.disconnect(h, 0x3410, nullptr, 1, u); }, {12},
         [](TestLine& l) { EXPECT_EQ(l.GetDisconnectReason(), 0x3410); }},
        {"completion", [&](auto& c, uintptr_t u) { c.complete(h, 0, 1500, 1, u); }, {6},
         [](TestLine& l) {
             EXPECT_EQ(l.GetCompleteResult(), 0);
             EXPECT_EQ(l.GetCompleteValue(), 1500);
             EXPECT_EQ(l.GetCompleteKind(), 1);
         }},
        {"completion on the held call",
         [&](auto& c, uintptr_t u) {
             // The top bit of the kind moves the event from code 6 to code 15, and the bit is kept
             // in the stored kind. The constant is written as unsigned and cast because 0x80000000
             // exceeds the largest int32_t.
             c.complete(h, 28, 0, static_cast<int32_t>(0x80000000u), u);
         },
         {15},
         [](TestLine& l) {
             EXPECT_EQ(l.GetCompleteResult(), 28);
             EXPECT_EQ(static_cast<uint32_t>(l.GetCompleteKind()), 0x80000000u);
         }},
        {"progress keeps the text of a transfer only",
         [&](auto& c, uintptr_t u) {
             // Both calls post 8 and both update the kind, but the second must not replace the
             // text. The row therefore ends with kind 1 beside "0309", the text that came with
             // kind 4.
             c.progress(h, 4, 0, "0309", u);
             c.progress(h, 1, 0, "ignored", u);
         },
         {8, 8},
         [](TestLine& l) {
             EXPECT_EQ(l.GetProgressKind(), 1);
             EXPECT_EQ(l.GetProgressText(), "0309");
         }},
        {"names of types 0 to 3; type 5 is ignored",
         [&](auto& c, uintptr_t u) {
             // The code is 18 plus the type, so type 2 posts 20. Type 5 has no place in that range
             // and leaves neither a code nor a changed name.
             c.name(h, 0, "Anna", u);
             c.name(h, 1, "Bert", u);
             c.name(h, 2, "Carl", u);
             c.name(h, 3, "Dora", u);
             c.name(h, 5, "Eve", u);
         },
         {18, 19, 20, 21},
         [](TestLine& l) {
             EXPECT_EQ(l.GetCallingName(), "Anna");
             EXPECT_EQ(l.GetConnectedName(), "Bert");
             EXPECT_EQ(l.GetCalledName(), "Carl");
             EXPECT_EQ(l.GetBusyName(), "Dora");
         }},
        {"hold states 0 and 1; 2 and 3 are ignored",
         [&](auto& c, uintptr_t u) {
             // The ignored states are placed between the valid ones, so a stray post would show up
             // inside the sequence 22, 23.
             for (int s : {0, 2, 1, 3}) c.hold(h, s, u);
         },
         {22, 23}, [](TestLine&) {}},
        {"keypad, display, user-user, channel",
         [&](auto& c, uintptr_t u) {
             c.keypad(h, "*12#", u);
             c.display(h, "Hallo", u);
             c.userUser(h, "uu", u);
             c.chanId(h, 2, 0, u);
         },
         {16, 13, 14, 11},
         [](TestLine& l) {
             EXPECT_EQ(l.GetKeypad(), "*12#");
             EXPECT_EQ(l.GetDisplay(), "Hallo");
             EXPECT_EQ(l.GetUserUser(), "uu");
             EXPECT_EQ(l.GetChannelID(), 2);
             EXPECT_EQ(l.ChannelTextValue(), "");
         }},
        {"charge, energy, recognition, direct dial-in (installed by the line's users)",
         [&](auto&, uintptr_t u) {
             // Create does not install these callbacks, so the static procedures are called
             // directly with the line's user value. The recognition callback exists in the fake's
             // record only after AsrStart, hence the fresh read below.
             tOISDN::ChargeProc(h, 1, 42, u);
             tOISDN::EnergyProc(h, 77, u);
             tOISDN::DdiProc(h, "12", u);
             ASSERT_EQ(0, line_->AsrStart(0, {"ja", "nein"}));
             fake_->callbacks.asr(h, "ja", 850, 0, "", u);
         },
         {7, 24, 5, 10},
         [](TestLine& l) {
             EXPECT_EQ(l.GetCharges(), 42);
             EXPECT_EQ(l.GetEnergy(), 77);
             EXPECT_EQ(l.GetAsrWord(), "ja");
             EXPECT_EQ(l.GetAsrScore(), 850);
             EXPECT_EQ(l.AsrValueValue(), 0);
             EXPECT_EQ(l.AsrTextValue(), "");
             EXPECT_EQ(l.TakeDDI(), "12");
         }},
    };
    const uintptr_t user = cb_.user;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fire returns after the row's callbacks have finished on the library thread, so the
        // posted codes and stored fields can be compared right away.
        Fire([&] { row.fire(cb_, user); });
        EXPECT_EQ(Posted(), row.codes);
        row.check(*line_);
    }
}

TEST_F(LineTest, EventArrivedRunsOnTheLibraryThreadAndTakingSuppressesThePost) {
    // Both events reach EventArrived, but it returns true for evActive, code 3. Just the display
    // event, code 13, is left for the target.
    line_->takeCode = evActive;
    std::thread::id libraryThread;
    Fire([&] {
        libraryThread = std::this_thread::get_id();
        cb_.active(0x101, 1, "1", "", nullptr, cb_.user);
        cb_.display(0x101, "d", cb_.user);
    });
    EXPECT_EQ(line_->arrived, (Codes{3, 13}));
    EXPECT_EQ(line_->arrivedOn, libraryThread);
    EXPECT_NE(libraryThread, std::this_thread::get_id());
    EXPECT_EQ(Posted(), (Codes{13}));
    EXPECT_EQ(line_->GetActiveNumber1(), "1");  // stored before it was offered
}

// The library reports proceeding, alerting and connected before the owner handles the first:
// each posted event is handled with its own kind, while the line keeps the latest.
TEST_F(LineTest, EachQueuedProgressEventIsHandledWithItsOwnKind) {
    // Records the kind that the getter reports while a single event is being handled, which may
    // differ from the latest kind the line has stored.
    struct KindLine : TestLine {
        using TestLine::TestLine;
        void HandleEvent(uint16_t Code) override {
            if (Code == evProgress) kinds.push_back(GetProgressKind());
        }
        std::vector<int32_t> kinds;
    } line(clock_);
    ASSERT_EQ(line.Create(target_, 1, "tavrix", "kinds"), 0);
    const FakeZelo32Callbacks cb = fake_->callbacks;
    Fire([&] {
        for (int32_t kind : {1, 0, 2}) cb.progress(0x102, kind, 0, "", cb.user);
    });
    // The three callbacks have finished before the first delivery, so the line already stores kind
    // 2 here. DeliverEvent receives the whole wParam, not just the sixteen code bits that Posted
    // keeps.
    for (const Message& m : target_.Take()) line.DeliverEvent(m.wParam);
    EXPECT_EQ(line.kinds, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(line.GetProgressKind(), 2);
}

TEST_F(LineTest, DtmfDigitsAreCollectedUntilTheBlankAndFaxToneAnnouncedAtOnce) {
    // Registration passes user value 0, but the calls below hand over cb_.user themselves, and
    // that is how the digits find line_.
    ASSERT_EQ(ZELO32_ON_DTMF(line_->Handle, tOISDN::DtmfProc, 0), 0);
    const Zelo32TextProc dtmf = fake_->callbacks.dtmf;
    const uintptr_t u = cb_.user;
    // Digits are stored without an event; the blank that follows posts code 4 and is not stored
    // itself. clock_ stands still in this test, so the one-second rule cannot empty the buffer
    // between calls.
    Fire([&] { dtmf(0x101, "12", u); });
    EXPECT_EQ(Posted(), Codes{});
    Fire([&] { dtmf(0x101, " ", u); });
    EXPECT_EQ(Posted(), (Codes{4}));
    EXPECT_EQ(line_->DtmfBufferValue(), "12");
    EXPECT_EQ(line_->PopDTMF(), '1');
    EXPECT_EQ(line_->PopDTMF(), '2');
    // An empty buffer is reported as a zero character.
    EXPECT_EQ(line_->PopDTMF(), '\0');

    // The "X" posts code 4 without waiting for a blank. The blank after it must not announce the
    // same character a second time while it is unread.
    Fire([&] { dtmf(0x101, "X", u); });
    EXPECT_EQ(Posted(), (Codes{4}));
    Fire([&] { dtmf(0x101, " ", u); });
    EXPECT_EQ(Posted(), Codes{});  // the "X" is still waiting
    EXPECT_EQ(line_->PeekDTMF(), 'X');
    EXPECT_EQ(line_->PopDTMF(), 'X');
    // The text is processed character by character: '3' is stored, the blank posts, '4' is stored,
    // the blank posts again. Nothing is popped in between, so the buffer ends as "34".
    Fire([&] { dtmf(0x101, "3 4 ", u); });  // several characters in one call
    EXPECT_EQ(Posted(), (Codes{4, 4}));
    EXPECT_EQ(line_->DtmfBufferValue(), "34");
}

TEST_F(LineTest, ADigitAfterMoreThanOneSecondStartsAFreshBuffer) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        milliseconds start, gap;
        std::string kept;
    };
    // The limit is strict: a gap of 1500 ms discards the '1', while exactly 1000 ms keeps it. In
    // the last case, ticks counted from zero in 32 bits go from 4294967095 to 299, and their
    // unsigned difference is still 500, so both digits stay.
    const Case cases[] = {
        {"1.5 s apart", milliseconds(10'000), milliseconds(1500), "2"},
        {"exactly 1 s apart", milliseconds(10'000), milliseconds(1000), "12"},
        {"500 ms across the tick wrap", milliseconds(0xFFFFFFFFll - 200), milliseconds(500), "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock;
        // A new line per case keeps digits from carrying over. It needs no Create, because AddDTMF
        // works on the buffer and the clock without a registration.
        TestLine line(clock);
        clock.advance(c.start);
        line.AddDTMF('1');
        clock.advance(c.gap);
        line.AddDTMF('2');
        line.AddDTMF('\0');  // ignored
        EXPECT_EQ(line.DtmfBufferValue(), c.kept);
    }
}

// Unlike tone digits, each direct dial-in call posts its event at once, without a blank. The
// digits are appended, and TakeDDI returns them together and empties the store.
TEST_F(LineTest, DirectDialInDigitsAccumulateUntilTaken) {
    Fire([&] {
        tOISDN::DdiProc(0x101, "12", cb_.user);
        tOISDN::DdiProc(0x101, "34", cb_.user);
    });
    EXPECT_EQ(Posted(), (Codes{5, 5}));
    EXPECT_EQ(line_->TakeDDI(), "1234");
    EXPECT_EQ(line_->TakeDDI(), "");
}

// Names lie in slots of 256 bytes, so index 1 starts at byte 256. strnlen stops at the slot's end,
// but the block's size is not checked: the caller must ask only for slots that exist.
std::string NameAt(const std::vector<uint8_t>& block, size_t index) {
    const char* p = reinterpret_cast<const char*>(block.data()) + index * 256;
    return std::string(p, ::strnlen(p, 256));
}

TEST_F(LineTest, WaveRequestsPassNameBlocksAndFlags) {
    int32_t count = 2, position = 160;
    // The count decides how many names are sent, not the length of the list: two of the three fill
    // 2 * 256 = 512 bytes. The recorded integers are count, flags and position.
    ASSERT_EQ(line_->SendWaveList(count, {"/w/a.wav", "/w/b.wav", "/w/unused.wav"}, 1, position), 0);
    FakeZelo32Call c = LastCall("ZELO32_SENDWAVE2");
    EXPECT_EQ(c.handle, 0x101);
    EXPECT_EQ(c.ints, (std::vector<int64_t>{2, 1, 160}));
    ASSERT_EQ(c.block.size(), 512u);
    EXPECT_EQ(NameAt(c.block, 0), "/w/a.wav");
    EXPECT_EQ(NameAt(c.block, 1), "/w/b.wav");

    position = 0;
    ASSERT_EQ(line_->SendWave("/w/c.wav", 0, position), 0);
    c = LastCall("ZELO32_SENDWAVE2");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{1, 0, 0}));
    EXPECT_EQ(NameAt(c.block, 0), "/w/c.wav");

    // StopWave must not pass these values on: the recorded call has 0 for both the count and the
    // position.
    count = 7;
    position = 9;
    ASSERT_EQ(line_->StopWave(true, true, count, position), 0);
    c = LastCall("ZELO32_SENDWAVE2");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{0, 0x80000002u, 0}));
    EXPECT_EQ(c.block, std::vector<uint8_t>{0});  // an empty name

    // Names the library cannot take are refused here, before anything is sent.
    const size_t before = Calls("ZELO32_SENDWAVE2").size();
    count = 2;
    EXPECT_EQ(line_->SendWaveList(count, {"/w/a.wav"}, 0, position), ZELO32_ERR_ARGUMENT);
    // 256 characters would fill a slot and leave no room for the terminating zero. The request
    // above fails for a different reason, since its count of 2 exceeds the single name given.
    EXPECT_EQ(line_->SendWave(std::string(256, 'a'), 0, position), ZELO32_ERR_ARGUMENT);
    EXPECT_EQ(line_->LastResult, ZELO32_ERR_ARGUMENT);
    EXPECT_EQ(Calls("ZELO32_SENDWAVE2").size(), before);

    ASSERT_EQ(line_->RecordWave("/w/r.wav", 60, 5, 3, -1, "note"), 0);
    c = LastCall("ZELO32_RECWAVE2");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{60, 5, 0, 3, -1}));
    EXPECT_EQ(c.texts, (std::vector<std::string>{"/w/r.wav", "note"}));
    // Stopping goes through the same library entry as recording, with a null file name and 250 as
    // the first integer.
    ASSERT_EQ(line_->StopRecord(250), 0);
    c = LastCall("ZELO32_RECWAVE2");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{250, 0, 0, 0, 0}));
    EXPECT_EQ(c.texts, (std::vector<std::string>{"<null>", ""}));

    count = 2;
    ASSERT_EQ(line_->SendFax(count, {"/f/1.sff", "/f/2.sff"}), 0);
    // The count is passed by reference and comes back as -1, so it must be set again before
    // another request uses it.
    EXPECT_EQ(count, -1);
    c = LastCall("ZELO32_SENDFAX");
    EXPECT_EQ(NameAt(c.block, 1), "/f/2.sff");
}

TEST_F(LineTest, ConnectCutsUserUserTo128AndPassesNoBlock) {
    const std::string uu(200, 'u');
    ASSERT_EQ(line_->Connect("0301", 1, "0401", uu, "cs", "ds", "0501", 0x40000003, 0x10003, 0x80), 0);
    const FakeZelo32Call c = LastCall("ZELO32_CONNECT3");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{1, 0, 0x40000003, 0x10003, 0x80}));
    // The texts are recorded in the library's order, which differs from the argument order of
    // Connect: "ds" comes second and "cs" fourth. Of the 200 user-user characters, 128 remain.
    EXPECT_EQ(c.texts, (std::vector<std::string>{"0301", "ds", "0401", "cs", std::string(128, 'u'),
                                                 "0501"}));
    EXPECT_TRUE(c.block.empty());
    ASSERT_EQ(line_->Disconnect(1), 0);
    EXPECT_EQ(LastCall("ZELO32_DISCONNECT").ints, (std::vector<int64_t>{0, 1}));
}

TEST_F(LineTest, FaxAndPagingBlocksAreByteExact) {
    const std::string station = "+49 30 1234567 and a long tail beyond 31";
    const std::string head = std::string(130, 'H');
    ASSERT_EQ(line_->ConnectFax("0301", "0401", 0x0102, head, station, 0x3840, true, "", "", "",
                                "", 0, 0),
              0);
    FakeZelo32Call c = LastCall("ZELO32_CONNECT3");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{3, 4, 0, 0, 0}));
    std::vector<uint8_t> fax(168, 0);
    std::copy_n(station.begin(), 31, fax.begin());
    std::copy_n(head.begin(), 127, fax.begin() + 32);
    fax[160] = 0x02;
    fax[161] = 0x01;
    fax[162] = 0x40;
    fax[163] = 0x38;
    EXPECT_EQ(c.block, fax);

    ASSERT_EQ(line_->ConnectFax("1", "2", 0, "", "ID", 0, false, "", "", "", "", 0, 0), 0);
    // The boolean argument selects the second integer: true gave 4 above, false gives 2.
    EXPECT_EQ(LastCall("ZELO32_CONNECT3").ints[1], 2);

    const std::string text(70, 'T');
    ASSERT_EQ(line_->ConnectPaging("0301", "", 1, 0x01020304, -1, 6, text, "", "", "", "", 0, 0), 0);
    c = LastCall("ZELO32_CONNECT3");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{5, 6, 0, 0, 0}));
    // The two numbers at offsets 4 and 8 are stored low byte first, with -1 as four 0xFF bytes.
    // The text starts at 12 and has 64 bytes, which makes 76 in total; 63 of the 70 characters fit
    // before the zero.
    std::vector<uint8_t> paging(76, 0);
    paging[0] = 1;
    paging[4] = 0x04; paging[5] = 0x03; paging[6] = 0x02; paging[7] = 0x01;
    paging[8] = paging[9] = paging[10] = paging[11] = 0xFF;
    std::fill_n(paging.begin() + 12, 63, 'T');  // the last byte stays the terminating zero
    EXPECT_EQ(c.block, paging);
}

TEST_F(LineTest, WordListsAreDoubleNulTerminated) {
    std::vector<char> buffer;
    int32_t size = 0;
    // Empty words are skipped. "abc" and "de" take 4 and 3 bytes with their zeros, and two closing
    // zeros make 9.
    BuildWordList({"abc", "", "de"}, 0, 0, buffer, size);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("abc\0de\0\0\0", 9));

    BuildWordList({}, 0, 0, buffer, size);
    EXPECT_EQ(size, 2);
    // The first number adds spare bytes and the second sets a minimum size. "a" needs 2 + 3 + 2 =
    // 7 bytes, so a minimum of 10 gives 10, while a minimum of 4 leaves 7.
    BuildWordList({"a"}, 3, 10, buffer, size);
    EXPECT_EQ(size, 10);
    BuildWordList({"a"}, 3, 4, buffer, size);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(buffer.size(), 7u);

    ASSERT_EQ(line_->AsrStart(2, {"ja", "", "nein"}), 0);
    FakeZelo32Call c = LastCall("ZELO32_ON_ASR");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{1, 2, 3}));
    // The explicit length of 9 is needed because the expected text contains zeros, at the first of
    // which a plain string constructor would stop.
    EXPECT_EQ(std::string(c.block.begin(), c.block.end()), std::string("ja\0nein\0\0", 9));
    ASSERT_EQ(line_->AsrStop(), 0);
    c = LastCall("ZELO32_ON_ASR");
    EXPECT_EQ(c.ints, (std::vector<int64_t>{0, 0, 0}));
    EXPECT_TRUE(c.block.empty());
}

TEST_F(LineTest, EventsReachTheEngineLoopInOrderOnItsThread) {
    EngineLoop loop;
    std::vector<uint16_t> handled;
    std::thread::id handledOn;
    std::atomic<int> count{0};
    constexpr int kRounds = 2000;
    // Three callbacks in each of 2000 rounds make 6000 events. The handler ends the loop at
    // exactly this number, so it must match what the library thread fires below.
    const int kEvents = kRounds * 3;
    loop.SetMessageHandler([&](const Message& m) {
        if (m.id != Zelo32MsgId) return;
        handledOn = std::this_thread::get_id();
        line_->HandleEvent(static_cast<uint16_t>(m.wParam));
        handled.push_back(static_cast<uint16_t>(m.wParam));
        if (++count == kEvents) loop.Quit();
    });
    TestLine line(clock_);
    ASSERT_EQ(line.Create(loop, 1, "tavrix", "engine"), 0);
    const FakeZelo32Callbacks cb = fake_->callbacks;
    std::thread engine([&] { loop.Run(); });
    // Taken before the join, because a joined std::thread no longer reports the id it ran under.
    const std::thread::id engineId = engine.get_id();
    // A flood from the library thread: nothing may be lost or reordered.
    Fire([&] {
        for (int i = 0; i < kRounds; ++i) {
            cb.active(0x102, 1, "", "", nullptr, cb.user);
            cb.complete(0x102, 0, 0, 0, cb.user);
            cb.disconnect(0x102, 0, nullptr, 0, cb.user);
        }
    });
    // handled and handledOn are plain variables written by the engine thread. The join makes them
    // readable here.
    engine.join();
    ASSERT_EQ(handled.size(), static_cast<size_t>(kEvents));
    // The codes repeat in the firing order, so the event at index 4 must be 6 (4 % 3 = 1).
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(handled[static_cast<size_t>(i)], (Codes{3, 6, 2})[static_cast<size_t>(i % 3)]);
    EXPECT_EQ(handledOn, engineId);
    line.Destroy();
}

}  // namespace
}  // namespace tavrix::runtime::test
