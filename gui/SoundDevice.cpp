/*
 * Turns 16-bit samples into wave files and back, and gives the scripted device its behaviour.
 * Writing codes the samples in memory first, then puts header, data and final sizes into a
 * replacing file whose commit decides the result. Reading checks the header before it allocates or
 * decodes anything. The scripted device saves through the same writer; its Play stores a
 * completion, which Finish takes and queues and Close clears.
 */
#include "SoundDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QMetaObject>
#include <QtCore/QCoreApplication>

#include <cerrno>
#include <cstring>

#include "media/HandwaveFile.h"
#include "media/HandwaveFileIo.h"
#include "media/HandwaveG711.h"
#include "tavrix/platform/ReplacingFile.h"
#include "NamedFiles.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::gui {

namespace {

std::string Native(const QString& file) { return file.toStdString(); }

// Standard-order u-law bytes of the samples (the tables give line order).
std::vector<uint8_t> ToUlaw(const std::vector<int16_t>& samples) {
    // The table routine gets a copy, so the caller's samples stay as they are whatever it does to
    // its input.
    std::vector<int16_t> work(samples);
    std::vector<uint8_t> out(samples.size());
    const auto& tables = zelo32::FileG711Tables();
    tables.LinearToUlaw(work.data(), out.data(), out.size());
    zelo32::G711Tables::Reverse(out.data(), out.size());
    return out;
}

}  // namespace

bool WriteSoundRecording(const QString& file, const SoundFormat& format, const std::vector<int16_t>& samples,
                         std::string& error) {
    // Only the tag picks the coding. Rate, channels and bits are not looked at, so the samples
    // must already be 8000 Hz mono.
    const bool ulaw = format.tag == 7;
    if (!ulaw && format.tag != 1) {
        error = "Das Aufnahmeformat wird nicht unterst\xfctzt";
        return false;
    }
    const auto header = zelo32::MakeWaveHeader(ulaw ? zelo32::WaveFormat::Ulaw : zelo32::WaveFormat::Pcm16, "", "");
    std::vector<uint8_t> data;
    if (ulaw) {
        data = ToUlaw(samples);
    } else {
        data.resize(samples.size() * 2);
        // Sample i fills bytes 2i and 2i+1, low byte first: 0x1234 at i = 3 becomes 34 12 at
        // offsets 6 and 7. The cast keeps the bit pattern of negative samples, so -2 is stored as
        // FE FF.
        for (size_t i = 0; i < samples.size(); ++i) zelo32::wave_io::PutLe16(&data[2 * i], static_cast<uint16_t>(samples[i]));
    }
    // A recording replaces an announcement only when it is whole.
    platform::ReplacingFile out;
    if (!out.open(Native(file))) {
        error = runtime::GermanFileError(out.error(), Native(file));
        return false;
    }
    // The chain stops at the first step that fails, so errno below still belongs to that step. The
    // sizes come last, at the positions the header reported.
    const bool written = zelo32::wave_io::WriteAt(out.fd(), 0, header.bytes.data(), header.bytes.size()) &&
                         zelo32::wave_io::WriteAt(out.fd(), header.bytes.size(), data.data(), data.size()) &&
                         zelo32::FinishWaveFile(out.fd(), header.dataSizePos, static_cast<uint32_t>(data.size()),
                                                header.factValuePos);
    if (!written) out.fail(errno);
    if (out.commit()) return true;
    error = runtime::GermanFileError(out.error(), Native(file));
    return false;
}

bool ReadSoundSamples(const QString& file, std::vector<int16_t>& samples, std::string& error) {
    // An announcement a project or a user names: a regular file, never waiting, read up to a limit.
    zelo32::wave_io::Fd fd(platform::openRegular(Native(file), O_RDONLY));
    if (!fd.ok()) {
        error = runtime::GermanFileError(errno, Native(file));
        return false;
    }
    zelo32::PlayableWave wave;
    if (zelo32::CheckPlayableWave(fd.get(), wave) != 0) {
        error = "Das Format der Wave-Datei wird nicht unterst\xfctzt";
        return false;
    }
    // This limit has to come before the vector below, which is sized by dataLength.
    if (wave.dataLength > platform::kDefaultReadLimit) {
        error = runtime::GermanFileError(platform::kFileTooLarge, Native(file));
        return false;
    }
    std::vector<uint8_t> bytes(wave.dataLength);
    // A failed read is reported as EIO whatever errno says.
    if (!zelo32::wave_io::ReadAt(fd.get(), wave.dataStart, bytes.data(), bytes.size())) {
        error = runtime::GermanSystemError(EIO);
        return false;
    }
    const auto& tables = zelo32::FileG711Tables();
    // samples is first touched here, so each failure above leaves the caller's vector unchanged.
    switch (wave.format) {
        case zelo32::WaveFormat::Pcm16:
            // The division drops an odd last byte: 7 bytes give 3 samples, and the loop reads no
            // further than index 5.
            samples.resize(bytes.size() / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(zelo32::wave_io::Le16(&bytes[2 * i]));
            break;
        case zelo32::WaveFormat::Pcm8:
            samples.resize(bytes.size());
            zelo32::G711Tables::Pcm8ToLinear(bytes.data(), samples.data(), bytes.size());
            break;
        case zelo32::WaveFormat::Alaw:
        case zelo32::WaveFormat::Ulaw:
            // The decode tables take controller order, which for files is the standard order.
            samples.resize(bytes.size());
            if (wave.format == zelo32::WaveFormat::Alaw)
                tables.AlawToLinear(bytes.data(), samples.data(), bytes.size());
            else
                tables.UlawToLinear(bytes.data(), samples.data(), bytes.size());
            break;
    }
    return true;
}

// The file is noted before the scripted error is looked at, so failed plays appear in played too.
SoundResult ScriptedSoundDevice::Play(const QString& file, std::function<void()> done, std::string& error) {
    played.push_back(file);
    if (!playError.empty()) {
        error = playError;
        return SoundResult::Error;
    }
    open_ = true;
    done_ = std::move(done);
    return SoundResult::Ok;
}

SoundResult ScriptedSoundDevice::StartRecord(const SoundFormat& format, std::string&) {
    if (refuseFormats) return SoundResult::FormatRefused;
    format_ = format;
    open_ = true;
    return SoundResult::Ok;
}

// StartRecord takes whatever tag it is given, so one other than 1 or 7 fails only here.
SoundResult ScriptedSoundDevice::SaveRecording(const QString& file, std::string& error) {
    return WriteSoundRecording(file, format_, recorded, error) ? SoundResult::Ok : SoundResult::Error;
}

void ScriptedSoundDevice::Close() {
    open_ = false;
    done_ = nullptr;
}

void ScriptedSoundDevice::Finish() {
    // Taking the completion out first makes a second Finish do nothing. The device still counts as
    // open until Close.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}

}  // namespace tavrix::gui
