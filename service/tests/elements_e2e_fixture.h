#pragma once
// Elements on the real telephony library over the simulated exchange: an engine on the manual
// clock with one line per controller, the line's status lines, and what the exchange tells about
// a call (keys listened for, what the caller heard, the tones in it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"
#include "txLineCallFiles.h"

namespace tavrix::service::test {

// Strength of one frequency in a block of samples (Goertzel).
inline double Power(const int16_t* s, size_t n, double hz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 8000.0);
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

inline std::vector<int16_t> WaveSamples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const size_t data = bytes.find("data");
    if (data == std::string::npos) return {};
    std::vector<int16_t> out((bytes.size() - data - 8) / 2);
    std::memcpy(out.data(), bytes.data() + data + 8, out.size() * 2);
    return out;
}

// The announcements' tones in the order heard: each 50 ms block's strongest candidate, runs of
// at least 150 ms kept.
inline std::vector<int> TonesHeard(const std::vector<int16_t>& pcm, const std::vector<int>& candidates) {
    std::vector<int> tones;
    int last = 0, run = 0;
    for (size_t at = 0; at + 400 <= pcm.size(); at += 400) {
        int best = 0;
        double bestPower = 1e9;  // silence has none
        for (int hz : candidates) {
            const double p = Power(pcm.data() + at, 400, hz);
            if (p > bestPower) best = hz, bestPower = p;
        }
        run = best == last ? run + 1 : 1;
        last = best;
        if (best != 0 && run == 3 && (tones.empty() || tones.back() != best)) tones.push_back(best);
    }
    return tones;
}

class StatusAdmin : public RecordingAdmin {
public:
    void Statusausgabe(int32_t line, const std::string& text) override {
        {
            std::lock_guard lock(mu);
            status.push_back(std::to_string(line) + ": " + text);
        }
        if (onStatus) onStatus(text);
    }
    void Projektausgabe(int32_t, int32_t kind, const std::string&, const std::string& project,
                        const std::string& caller, const std::string&, int32_t) override {
        std::lock_guard lock(mu);
        reports.push_back(std::to_string(kind) + " " + project + " " + caller);
    }
    std::vector<std::string> Reports() {
        std::lock_guard lock(mu);
        return reports;
    }
    std::string All() {
        std::lock_guard lock(mu);
        std::string out;
        for (const auto& s : status) out += s + "\n";
        return out;
    }
    std::vector<std::string> status;
    std::vector<std::string> reports;  // call-state reports: kind, project, caller
    // Runs on the engine thread in the step that said the text: a test holds the engine there.
    std::function<void(const std::string&)> onStatus;
};

class ElementsE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseExchange(1);
        Setting("controllers", "1");
        Setting("countdown", "1");
        Setting("controller1\\used_bchannels", "1");
        Setting("protocol\\dir", "calllog");
        fs::create_directories(data_ + "calllog");
    }
    void Tone(const std::string& file, int hz, double seconds) {
        fs::create_directories(fs::path(file).parent_path());
        const std::string cmd = "sox -D -n -r 8000 -c 1 -e a-law '" + file + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    TTavrixService& Start() {
        TTavrixService::tOptions o;
        o.Admin = &status_;
        TTavrixService& e = CreateEngine(o);
        Tick(1);
        return e;
    }
    static bool CurrentIs(tLine& line, const std::string& name) {
        const tElement* current = line.CurrentElement.load();
        return current != nullptr && current->Name == name;
    }
    // The length of a wave file as sox reads it; -1 when sox cannot read it.
    static double SoxSeconds(const std::string& file) {
        FILE* p = ::popen(("soxi -D '" + file + "' 2>/dev/null").c_str(), "r");
        if (p == nullptr) return -1;
        char buf[64] = {};
        const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
        return ::pclose(p) == 0 && got ? std::atof(buf) : -1;
    }
    size_t CapturedBytes(int call) { return Sim().Captured(call).value("bytes", size_t{0}); }
    bool KeyInputOn() {
        for (const auto& e : Sim().Log(0, "FACILITY_REQ"))
            if (e["fields"].value("FacilitySelector", 0) == 1) return true;
        return false;
    }
    // Once the records of the calls that ended are written.
    std::vector<std::string> CallLog() {
        (void)WaitForCallFiles();
        std::vector<std::string> lines;
        for (const auto& f : fs::directory_iterator(data_ + "calllog")) {
            std::ifstream in(f.path(), std::ios::binary);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
        return lines;
    }
    // What the operator read: worded texts only, no placeholder and no doubled separator.
    void ExpectStatusLinesReadAsSentences() {
        std::lock_guard lock(status_.mu);
        ASSERT_FALSE(status_.status.empty());
        for (const std::string& s : status_.status) {
            EXPECT_EQ(s.find("(frei)"), std::string::npos) << s;
            EXPECT_EQ(s.find(": :"), std::string::npos) << s;
        }
    }
    StatusAdmin status_;
};

}  // namespace tavrix::service::test
