// Qt Multimedia behind SoundDevice: the default output plays 16-bit samples decoded from the
// file; the default input records 16-bit samples at 8000 Hz mono, coded on saving.
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QMetaObject>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

#include <cstring>

#include "SoundDevice.h"

namespace tavrix::gui {

namespace {

// Counted in bytes; the texts are CP1252, one byte per character, so a cut cannot split a
// character.
constexpr size_t kMaxErrorText = 120;

// Playing and recording share this format: 8000 samples of 2 bytes, so 16000 bytes a second.
QAudioFormat VoiceFormat() {
    QAudioFormat f;
    f.setSampleRate(8000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

std::string ErrorText(QAudio::Error e) {
    // The texts stand in the operator's language beside the browser's German status words.
    std::string text;
    switch (e) {
        case QAudio::NoError: text = "kein Fehler"; break;
        // The literal is split because a hex escape takes in every hex digit after it, and the f
        // of "ffnet" is one.
        case QAudio::OpenError: text = "Die Soundkarte kann nicht ge\xf6" "ffnet werden"; break;
        case QAudio::IOError: text = "Lese- oder Schreibfehler auf der Soundkarte"; break;
        case QAudio::UnderrunError: text = "Der Soundkarte fehlen Daten"; break;
        case QAudio::FatalError: text = "Die Soundkarte ist ausgefallen"; break;
    }
    return text.substr(0, kMaxErrorText);
}

// The sink or source works on a buffer, and the buffer on a byte array, all members because they
// are used long after Play or StartRecord has returned. Close takes the chain down from the stream
// end.
class QtSoundDevice : public SoundDevice {
public:
    bool CanPlay() override { return !QMediaDevices::defaultAudioOutput().isNull(); }

    SoundResult Play(const QString& file, std::function<void()> done, std::string& error) override {
        // This ends a running recording as well, and comes before the file is read, so a Play that
        // fails still leaves the device closed.
        Close();
        std::vector<int16_t> samples;
        if (!ReadSoundSamples(file, samples, error)) {
            error = error.substr(0, kMaxErrorText);
            return SoundResult::Error;
        }
        const QAudioDevice out = QMediaDevices::defaultAudioOutput();
        if (out.isNull() || !out.isFormatSupported(VoiceFormat())) {
            error = ErrorText(QAudio::OpenError);
            return SoundResult::Error;
        }
        // The bytes are copied, since the vector ends with this call while the sink goes on
        // reading. 800 samples make 1600 bytes, a tenth of a second.
        playData_ = QByteArray(reinterpret_cast<const char*>(samples.data()),
                               static_cast<qsizetype>(samples.size() * sizeof(int16_t)));
        playBuffer_ = std::make_unique<QBuffer>(&playData_);
        playBuffer_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(out, VoiceFormat());
        // Set before start(), so that a state change during the start already finds it.
        done_ = std::move(done);
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(), [this](QAudio::State s) {
            // Idle means the sink has run out of data; the stopped state that Close causes is not
            // an end of playing.
            if (s != QAudio::IdleState || !done_) return;
            // Emptying done_ before queueing keeps a second idle signal from reporting the end
            // again. The call is queued on the sink, so if Close deletes the sink first, Qt drops
            // it.
            auto done = std::move(done_);
            done_ = nullptr;
            // The device's signal may come from inside its own call: the handler runs afterwards.
            QMetaObject::invokeMethod(sink_.get(), std::move(done), Qt::QueuedConnection);
        });
        sink_->start(playBuffer_.get());
        if (sink_->error() != QAudio::NoError) {
            // The text has to be fetched before Close, which destroys the sink.
            error = ErrorText(sink_->error());
            Close();
            return SoundResult::Error;
        }
        return SoundResult::Ok;
    }

    SoundResult StartRecord(const SoundFormat& format, std::string& error) override {
        const QAudioDevice in = QMediaDevices::defaultAudioInput();
        // A refusal leaves error untouched. The tag is not checked here but when the recording is
        // saved.
        if (in.isNull() || format.rate != 8000 || format.channels != 1 || !in.isFormatSupported(VoiceFormat()))
            return SoundResult::FormatRefused;
        format_ = format;
        // Close keeps the recorded bytes, so those of the last recording are removed here.
        recData_.clear();
        recBuffer_ = std::make_unique<QBuffer>(&recData_);
        recBuffer_->open(QIODevice::WriteOnly);
        source_ = std::make_unique<QAudioSource>(in, VoiceFormat());
        source_->start(recBuffer_.get());
        if (source_->error() != QAudio::NoError) {
            error = ErrorText(source_->error());
            Close();
            return SoundResult::Error;
        }
        return SoundResult::Ok;
    }

    SoundResult SaveRecording(const QString& file, std::string& error) override {
        if (!source_) {
            error = ErrorText(QAudio::OpenError);
            return SoundResult::Error;
        }
        // Stopped first so that nothing is appended while the bytes are copied. The source and the
        // data stay until Close, so a save that failed can be repeated with another file.
        source_->stop();
        // Only whole samples count: 3201 bytes give 1600 samples, and 3200 bytes are copied.
        std::vector<int16_t> samples(static_cast<size_t>(recData_.size()) / sizeof(int16_t));
        std::memcpy(samples.data(), recData_.constData(), samples.size() * sizeof(int16_t));
        if (!WriteSoundRecording(file, format_, samples, error)) {
            error = error.substr(0, kMaxErrorText);
            return SoundResult::Error;
        }
        return SoundResult::Ok;
    }

    bool IsOpen() const override { return sink_ || source_; }

    void Close() override {
        // stop() can signal a state change; with done_ already empty the handler ignores it. The
        // streams go before the buffers they use.
        done_ = nullptr;
        if (sink_) sink_->stop();
        if (source_) source_->stop();
        sink_.reset();
        source_.reset();
        playBuffer_.reset();
        recBuffer_.reset();
    }

    // Stops the streams while the members they use still exist.
    ~QtSoundDevice() override { Close(); }

private:
    std::function<void()> done_;
    QByteArray playData_, recData_;
    std::unique_ptr<QBuffer> playBuffer_, recBuffer_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QAudioSource> source_;
    SoundFormat format_;
};

}  // namespace

std::unique_ptr<SoundDevice> MakeQtSoundDevice() { return std::make_unique<QtSoundDevice>(); }

}  // namespace tavrix::gui
