// The wave pump: a list of checked files streamed block by block into the window slots of a
// connection, each block converted into the line's law on the way.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/Handwave.h"
#include "core/MiscFileOpen.h"

namespace zelo32 {

namespace {

// File bytes (standard order) of one law into line order and through a law-to-law table.
void lawToOtherLaw(const G711Tables& t, bool toAlaw, const uint8_t* in, uint8_t* out, uint32_t n) {
    G711Tables::Reverse(in, out, n);
    if (toAlaw) t.UlawToAlaw(out, out, n);
    else t.AlawToUlaw(out, out, n);
}

}  // namespace

uint32_t convertForLine(const LineCoding& line, WaveFormat format, const uint8_t* in, int16_t* pcm, uint8_t* out,
                        uint32_t n) {
    const bool alaw = line.law == kLawAlaw;
    if (!alaw && line.law != kLawUlaw) return voice_code::kUnknownLaw;
    const G711Tables& t = *line.tables;
    // Line-order results leave reversed for a controller that takes standard order; file
    // bytes of the line's own law are already standard order and leave reversed otherwise.
    bool toController = line.swapBits;
    switch (format) {
    case WaveFormat::Pcm16:
        std::memcpy(pcm, in, size_t{n} * 2);
        if (alaw) t.LinearToAlaw(pcm, out, n);
        else t.LinearToUlaw(pcm, out, n);
        break;
    case WaveFormat::Pcm8:
        if (alaw) t.Pcm8ToAlaw(in, out, n);
        else t.Pcm8ToUlaw(in, out, n);
        break;
    case WaveFormat::Alaw:
    case WaveFormat::Ulaw:
        if ((format == WaveFormat::Alaw) == alaw) {
            if (in != out) std::memcpy(out, in, n);
            toController = !line.swapBits;
        } else {
            lawToOtherLaw(t, alaw, in, out, n);
        }
        break;
    }
    if (toController) G711Tables::Reverse(out, n);
    return 0;
}

void WavePump::configure(uint32_t windowCount, uint32_t blockSize) {
    windowCount_ = std::min(windowCount, kMaxWindow);
    blockSize_ = blockSize;
    fileBuffer_.resize(size_t{blockSize} * 2);
    pcm_.resize(blockSize);
}

void WavePump::reset() {
    closeList();
    added_.fd.reset();
    lastHandle_ = -1;
    lastSent_ = -1;
    std::fill(std::begin(busy_), std::end(busy_), false);
}

uint32_t WavePump::busySlots() const {
    return static_cast<uint32_t>(std::count(busy_, busy_ + windowCount_, true));
}

void WavePump::closeList() {
    list_.fd.reset();
    entries_.clear();
    index_ = 0;
}

uint32_t WavePump::start(PlayPort& port, const LineCoding& line, const std::vector<std::string>& names,
                         int64_t position, int32_t* count) {
    lastHandle_ = -1;
    closeList();
    for (size_t i = 0; i < names.size(); ++i) {
        PlayableWave w;
        int err = 0;
        const int rc = CheckPlayableWave(names[i], w, &err);
        if (rc != 0) {
            if (rc == wave_code::kCannotOpen) port.fileError(names[i], err);
            entries_.clear();
            *count = static_cast<int32_t>(i);
            return static_cast<uint32_t>(rc);
        }
        if (w.dataLength != 0) entries_.push_back({names[i], w.dataStart, w.dataLength, w.format});
    }
    *count = -1;
    if (entries_.empty()) {
        port.complete(0, "");
        return 0;
    }
    const Entry& first = entries_.front();
    const int64_t offset = first.format == WaveFormat::Pcm16 ? position * 2 : position;
    if (position < 0 || offset >= first.length) {
        entries_.clear();
        return voice_code::kArgument;
    }
    wave_io::Fd fd(OpenRegularFile(first.name.c_str(), O_RDONLY));
    if (!fd.ok()) {
        port.fileError(first.name, errno);
        entries_.clear();
        return voice_code::kCannotOpen;
    }
    list_.fd.reset(fd.release());
    list_.start = first.start;
    list_.read = static_cast<uint32_t>(offset);
    list_.limit = first.length;
    list_.format = first.format;
    return fillFreeSlots(port, line, false);
}

uint32_t WavePump::add(PlayPort& port, const LineCoding& line, const std::string& name, int32_t* count) {
    if (*count != 1) {
        *count = -1;
        return voice_code::kArgument;
    }
    PlayableWave w;
    wave_io::Fd fd(name.size() < kWaveNameLimit ? OpenRegularFile(name.c_str(), O_RDONLY) : -1);
    if (!fd.ok() || CheckPlayableWave(fd.get(), w) != 0) {
        *count = 0;
        return voice_code::kArgument;
    }
    added_.fd.reset(fd.release());
    added_.start = w.dataStart;
    added_.read = 0;
    added_.limit = w.dataLength;
    added_.format = w.format;
    *count = -1;
    return fillFreeSlots(port, line, true);
}

uint32_t WavePump::fillFreeSlots(PlayPort& port, const LineCoding& line, bool added) {
    for (uint32_t s = 0; s < windowCount_; ++s) {
        // Every slot in flight counts against the window, whoever sent it.
        if (busy_[s] || port.slotHeldElsewhere(s)) continue;
        const uint32_t rc = added ? addedStep(port, line, s) : listStep(port, line, s);
        if (rc != 0) return rc;
    }
    return 0;
}

uint32_t WavePump::readBlock(Source& src, const LineCoding& line, uint8_t* out, uint32_t* result) {
    *result = 0;
    const bool pcm16 = src.format == WaveFormat::Pcm16;
    const uint32_t want = std::min(pcm16 ? blockSize_ * 2 : blockSize_, src.limit - src.read);
    uint8_t* into = pcm16 ? fileBuffer_.data() : out;
    const long got = want == 0 ? 0 : wave_io::ReadSomeAt(src.fd.get(), src.start + src.read, into, want);
    if (got <= 0) return 0;
    // A file cut short since its check ends where its bytes end.
    src.read = static_cast<uint32_t>(got) < want ? src.limit : src.read + static_cast<uint32_t>(got);
    const uint32_t samples = pcm16 ? static_cast<uint32_t>(got) / 2 : static_cast<uint32_t>(got);
    if (samples == 0) return 0;
    *result = convertForLine(line, src.format, into, pcm_.data(), out, samples);
    return *result == 0 ? samples : 0;
}

uint32_t WavePump::send(PlayPort& port, uint32_t slot, uint32_t samples, uint16_t flags) {
    const uint32_t rc = port.putBlock(slot, samples, flags);
    if (rc == 0) {
        busy_[slot] = true;
        lastSent_ = static_cast<int32_t>(slot);
    }
    return rc;
}

uint32_t WavePump::listStep(PlayPort& port, const LineCoding& line, uint32_t slot) {
    if (!list_.fd.ok()) return 0;
    uint32_t rc = 0;
    const uint32_t samples = readBlock(list_, line, port.slotData(slot), &rc);
    if (rc != 0) return rc;
    if (samples == 0) return nextFile(port, line, slot);
    const bool last = list_.read == list_.limit && index_ + 1 == entries_.size();
    return send(port, slot, samples, last && line.deliveryConfirm ? 0x04 : 0);
}

uint32_t WavePump::addedStep(PlayPort& port, const LineCoding& line, uint32_t slot) {
    uint32_t rc = 0;
    const uint32_t samples = readBlock(added_, line, port.slotData(slot), &rc);
    if (rc != 0) return rc;
    if (samples != 0) return send(port, slot, samples, 0);
    added_.fd.reset();
    return listStep(port, line, slot);
}

uint32_t WavePump::nextFile(PlayPort& port, const LineCoding& line, uint32_t slot) {
    list_.fd.reset();
    ++index_;
    if (index_ >= entries_.size()) {
        entries_.clear();
        index_ = 0;
        // The list's final block is the one sent last; its confirmation completes the list.
        // When nothing of it is still queued the list is complete now.
        lastHandle_ = lastSent_;
        if (lastHandle_ < 0 || !busy_[lastHandle_]) {
            lastHandle_ = -1;
            port.complete(0, ":lastblock");
        }
        return 0;
    }
    const Entry& e = entries_[index_];
    wave_io::Fd fd(OpenRegularFile(e.name.c_str(), O_RDONLY));
    if (!fd.ok()) {
        port.fileError(e.name, errno);
        closeList();
        port.complete(voice_code::kCannotOpen, "");
        return voice_code::kCannotOpen;
    }
    list_.fd.reset(fd.release());
    list_.start = e.start;
    list_.read = 0;
    list_.limit = e.length;
    list_.format = e.format;
    return listStep(port, line, slot);
}

PlayStop WavePump::stop(PlayPort& port, bool report) {
    PlayStop st;
    const uint32_t inFlight = busySlots() * blockSize_;
    st.inFlight = inFlight != 0;
    st.count = static_cast<int32_t>(index_ + 1);
    // In-flight blocks hold samples; a 16-bit file's bytes read are two per sample.
    const bool pcm16 = list_.format == WaveFormat::Pcm16;
    const int64_t played = int64_t{list_.read} - int64_t{inFlight} * (pcm16 ? 2 : 1);
    st.position = static_cast<int32_t>(std::max<int64_t>(0, pcm16 ? played / 2 : played));
    lastHandle_ = -1;
    if (!list_.fd.ok()) {
        if (report) {
            st.count = 0;
            st.position = 0;
            st.alreadyClosed = true;
        }
    } else {
        closeList();
        if (report) port.complete(0, ":cancel");
    }
    added_.fd.reset();
    return st;
}

void WavePump::confirmed(PlayPort& port, const LineCoding& line, uint32_t slot, uint16_t info) {
    if (slot >= windowCount_) return;
    busy_[slot] = false;
    if (lastHandle_ >= 0 && static_cast<uint32_t>(lastHandle_) == slot) {
        // A refused last block is reported with its Info, as any other refused block is: the
        // caller must not take an unheard end for a normal one.
        lastHandle_ = -1;
        port.complete(info, ":lastblock");
        return;
    }
    if (info != 0) {
        if (list_.fd.ok() || added_.fd.ok()) {
            closeList();
            added_.fd.reset();
            lastHandle_ = -1;
            port.complete(info, "");
        }
        return;
    }
    const bool added = added_.fd.ok();
    if (!added && !list_.fd.ok()) return;
    const uint32_t rc = added ? addedStep(port, line, slot) : listStep(port, line, slot);
    // A block CAPI would not take leaves nothing to drive the list on: it ends with that code.
    if (rc != 0 && rc != voice_code::kCannotOpen && (list_.fd.ok() || added_.fd.ok())) {
        closeList();
        added_.fd.reset();
        lastHandle_ = -1;
        port.complete(rc, "");
    }
}

}  // namespace zelo32
