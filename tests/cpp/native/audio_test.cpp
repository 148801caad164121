// Sound playback: where the file is looked up, which contents play, the 3-second cut.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <thread>

#include "fake_host.h"
#include "user_cmd/audio.h"
#include "user_cmd/user_cmd.h"

using namespace std::chrono_literals;

namespace {

// 16-bit mono PCM WAV of a sine tone.
QByteArray makeWav(double seconds, int rate = 22050) {
    // With the default rate, 0.5 seconds gives 11025 frames, and at two bytes each 22050 bytes of
    // samples.
    const int frames = int(seconds * rate);
    QByteArray pcm(frames * 2, '\0');
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / rate)), pcm.data() + 2 * i);
    QByteArray wav;
    // The length is passed explicitly because the encoded numbers contain zero bytes, which would
    // end a C string early.
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    // The RIFF size leaves out its own first eight bytes: the header is 44 bytes long, hence 36
    // plus the samples.
    wav += "RIFF"; u32(36 + pcm.size()); wav += "WAVEfmt ";
    // Format block of 16 bytes: PCM, one channel, sample rate, bytes per second, bytes per frame,
    // bits per sample. With one 16-bit channel a frame is two bytes, so the byte rate is twice the
    // sample rate.
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    wav += "data"; u32(pcm.size()); wav += pcm;
    return wav;
}

// A short tone encoded by a GStreamer encoder; empty when that encoder is not installed.
QByteArray encodeTone(const char* encoder) {
    gst_init(nullptr, nullptr);
    // The encoder text may itself be a chain, such as "vorbisenc ! oggmux". The fixed number of
    // buffers brings the stream to an end, which ends the pull loop below, and sync=false hands
    // over the data without waiting for the clock.
    const QByteArray description = QByteArray("audiotestsrc num-buffers=30 ! audioconvert ! ") + encoder +
                                   " ! appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    // The parser can return a partly built pipeline together with an error, so both are released.
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    // This lookup returns a new reference, released separately from the pipeline below.
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QByteArray bytes;
    // Blocks until a sample is ready and returns null at the end of the stream. The caller owns
    // each sample; the buffer inside belongs to the sample and is not released on its own.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out))) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes.append(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // A pipeline has to be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return bytes;
}

// The ASSERT leaves only this helper, so a test that calls it carries on after a file could not be
// opened, though it is marked as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A sink that plays in real time and adds up how much sound reached it.
struct CountingSink {
    // Atomic because buffers arrive on GStreamer's streaming thread while the test reads the
    // total. Shared so that a sink still being torn down never writes to a counter that is gone.
    std::shared_ptr<std::atomic<qint64>> played = std::make_shared<std::atomic<qint64>>(0);

    user_cmd::SinkFactory factory() const {
        // Captures the counter and not this object, so the factory stays usable after the
        // CountingSink has been destroyed.
        auto counter = played;
        return [counter]() -> GstElement* {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // With sync on, fakesink holds each buffer until its time on the clock, so playing
            // takes as long as on a real device. It emits "handoff" only when signal-handoffs is
            // set.
            g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
            // The signal carries a plain pointer, so a heap copy of the shared pointer keeps the
            // counter alive; the closure's destroy callback deletes it when the connection goes.
            auto* slot = new std::shared_ptr<std::atomic<qint64>>(counter);
            g_signal_connect_data(
                sink, "handoff",
                G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                    auto& c = *static_cast<std::shared_ptr<std::atomic<qint64>>*>(data);
                    // An unknown duration is stored as all ones, which would add -1 as a signed
                    // number.
                    if (GST_BUFFER_DURATION_IS_VALID(buffer)) *c += qint64(GST_BUFFER_DURATION(buffer));
                }),
                slot, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<qint64>>*>(data); },
                GConnectFlags(0));
            return sink;
        };
    }
    double seconds() const { return double(played->load()) / GST_SECOND; }
};

// Steps that could leave the folder are turned into ordinary folder names, not resolved: ".."
// becomes "_up_" and a leading slash becomes "_root_", while "." and empty parts drop out. So
// "audio/../remind.wav" stays below audio, as "audio/_up_/remind.wav".
TEST(AudioPath, StaysInsideTheResourceFolder) {
    struct Row {
        const char* relative;
        const char* expected;
    } rows[] = {
        {"audio/remind-short.wav", "/opt/tovek/audio/remind-short.wav"},
        {"audio/../remind.wav", "/opt/tovek/audio/_up_/remind.wav"},
        {"audio/../../../etc/passwd", "/opt/tovek/audio/_up_/_up_/_up_/etc/passwd"},
        {"audio/./a/./b.wav", "/opt/tovek/audio/a/b.wav"},
        {"audio//etc/passwd", "/opt/tovek/audio/etc/passwd"},
        {"/etc/passwd", "/opt/tovek/_root_/etc/passwd"},
        {"audio/..", "/opt/tovek/audio/_up_"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(user_cmd::resolveResourcePath("/opt/tovek", row.relative), row.expected) << row.relative;
    EXPECT_EQ(user_cmd::resolveResourcePath("", "audio/x.wav"), "") << "no resource folder, no path";
}

TEST(AudioPath, TheProgramFolderFirstThenTheInstalledDataFolder) {
    QTemporaryDir root;
    const QString bin = root.filePath("bin"), data = root.filePath("share/tovek");
    writeFile(bin + "/audio/both.wav", makeWav(0.1));
    writeFile(data + "/audio/both.wav", makeWav(0.1));
    writeFile(data + "/audio/installed.wav", makeWav(0.1));
    // This is the file "../installed.wav" would reach if a name could climb out of the audio
    // folder; the last row expects no match.
    writeFile(bin + "/installed.wav", "not in the audio folder");
    // One program folder yields both search places, its own and the share/tovek folder beside it.
    // "both.wav" exists in each, so its row shows which comes first.
    const QStringList folders = user_cmd::soundFolders(bin);
    struct Row {
        const char* name;
        QString expected;
    };
    for (const Row& row : {Row{"both.wav", bin + "/audio/both.wav"},
                           Row{"installed.wav", data + "/audio/installed.wav"},
                           Row{"missing.wav", QString()},
                           Row{"../installed.wav", QString()}})
        EXPECT_EQ(user_cmd::findSound(folders, row.name), row.expected) << row.name;
    EXPECT_TRUE(user_cmd::soundFolders("").isEmpty());
}

// Our tones, beside the program in the build tree and where `cmake --install` puts them, are
// found there by the program and play.
TEST(AudioPath, TheBuildTreeAndAnInstalledTreeHoldTheTones) {
    QTemporaryDir prefix;
    QProcess install;
    // Installs only the tones, into a temporary prefix, so the test leaves nothing behind on the
    // machine.
    install.start(TOVEK_CMAKE, {"--install", TOVEK_BUILD_DIR, "--prefix", prefix.path(), "--component", "tones"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    CountingSink sink;
    for (const QString& bin : {QString(TOVEK_PROGRAM_DIR), prefix.filePath("bin")}) {
        for (const char* name : {"remind-short.wav", "remind.wav"}) {
            const QString path = user_cmd::findSound(user_cmd::soundFolders(bin), name);
            const QString expected = bin == TOVEK_PROGRAM_DIR ? bin + "/audio/" + name
                                                               : prefix.filePath("share/tovek/audio/") + name;
            EXPECT_EQ(path, expected) << name;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
            EXPECT_EQ(user_cmd::recogniseSound(file.readAll()), user_cmd::SoundFormat::Wav) << qPrintable(path);
            // One sink counts across all the plays, so each play is measured as a difference.
            const double before = sink.seconds();
            EXPECT_TRUE(user_cmd::play_audio_file(path, sink.factory(), 500ms)) << qPrintable(path);
            EXPECT_GT(sink.seconds() - before, 0.05) << qPrintable(path);
        }
    }
}

TEST(AudioFormat, RecognisedByContentOnly) {
    using F = user_cmd::SoundFormat;
    EXPECT_EQ(user_cmd::recogniseSound(makeWav(0.2)), F::Wav);
    EXPECT_EQ(user_cmd::recogniseSound("just some words, not a sound at all\n"), F::Unknown);
    EXPECT_EQ(user_cmd::recogniseSound(QByteArray()), F::Unknown);
    // Long enough to hold a header but without any signature.
    EXPECT_EQ(user_cmd::recogniseSound(QByteArray(4096, '\0')), F::Unknown);

    // The ID3 row puts a tag ahead of the first MPEG frame, so recognition has to cope with data
    // that does not start with audio. The Opus row shares the Ogg container with Vorbis, so the
    // container signature alone must not decide.
    struct Row {
        const char* encoder;
        F expected;
    } rows[] = {
        {"flacenc", F::Flac},
        {"vorbisenc ! oggmux", F::OggVorbis},
        {"lamemp3enc", F::MpegAudio},
        {"lamemp3enc ! id3v2mux", F::MpegAudio},
        {"opusenc ! oggmux", F::Unknown},  // Ogg, but not Vorbis
    };
    for (const Row& row : rows) {
        const QByteArray bytes = encodeTone(row.encoder);
        // A missing encoder fails the test but does not keep the other rows from being checked.
        if (bytes.isEmpty()) {
            ADD_FAILURE() << "encoder not available: " << row.encoder;
            continue;
        }
        EXPECT_EQ(user_cmd::recogniseSound(bytes), row.expected) << row.encoder;
    }
}

TEST(AudioPlay, WavNamedMp3PlaysAndTextNamedWavDoesNot) {
    QTemporaryDir dir;
    // Both names contradict their contents, so a decision based on the extension would get both
    // results wrong.
    writeFile(dir.filePath("tone.mp3"), makeWav(0.5));
    writeFile(dir.filePath("words.wav"), "RIFF? no, just text\n");

    CountingSink wav;
    EXPECT_TRUE(user_cmd::play_audio_file(dir.filePath("tone.mp3"), wav.factory()));
    EXPECT_NEAR(wav.seconds(), 0.5, 0.1);

    CountingSink text;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(user_cmd::play_audio_file(dir.filePath("words.wav"), text.factory()));
    EXPECT_EQ(text.played->load(), 0);
    // Far below the three-second cut, so a refusal cannot come from waiting for the limit to run
    // out.
    EXPECT_LT(timer.elapsed(), 1000);

    CountingSink missing;
    EXPECT_FALSE(user_cmd::play_audio_file(dir.filePath("nothing.wav"), missing.factory()));
    EXPECT_EQ(missing.played->load(), 0);
}

TEST(AudioPlay, OtherFormatsPlay) {
    for (const char* encoder : {"flacenc", "vorbisenc ! oggmux", "lamemp3enc"}) {
        const QByteArray bytes = encodeTone(encoder);
        ASSERT_FALSE(bytes.isEmpty()) << encoder;
        QTemporaryDir dir;
        // Each format is stored under the same .wav name, so the extension gives no hint of the
        // decoder needed.
        writeFile(dir.filePath("tone.wav"), bytes);
        CountingSink sink;
        EXPECT_TRUE(user_cmd::play_audio_file(dir.filePath("tone.wav"), sink.factory())) << encoder;
        EXPECT_GT(sink.seconds(), 0.1) << encoder;
    }
}

TEST(AudioPlay, LongSoundIsCutAtThreeSeconds) {
    QTemporaryDir dir;
    writeFile(dir.filePath("long.wav"), makeWav(10));
    CountingSink sink;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(user_cmd::play_audio_file(dir.filePath("long.wav"), sink.factory()));
    // Slightly under 3000 ms, to leave room for timing differences around the cut.
    EXPECT_GE(timer.elapsed(), 2900);
    // Wall time only tells that the ten seconds were not played: a loaded machine adds its own.
    EXPECT_LT(timer.elapsed(), 9000);
    EXPECT_GT(sink.seconds(), 2.5);
    // The sink may take a buffer or two ahead of the clock on a busy machine; far below the 10 s.
    EXPECT_LE(sink.seconds(), 3.5);
}

TEST(AudioCommand, AnswersNullAtOnceAndPlaysInTheBackground) {
    QTemporaryDir dir;
    writeFile(dir.filePath("audio/ding.wav"), makeWav(0.3));
    // "../remind.wav" has to resolve to this file. The one written next holds plain text, so
    // reaching that instead would leave the total near 0.3 seconds.
    writeFile(dir.filePath("audio/_up_/remind.wav"), makeWav(0.3));
    writeFile(dir.filePath("remind.wav"), "outside the audio folder");
    fake::Host app;
    app.appDirs.resource = dir.path();
    CountingSink sink;
    // The factory is set for the whole process, because the command takes no sink argument; the
    // last line of the test has to clear it or later commands would play into this sink.
    user_cmd::setAudioSinkFactory(sink.factory());

    for (const char* name : {"ding.wav", "missing.wav", "../remind.wav"}) {
        fake::AnswerPtr answer;
        auto call = fake::makeCall("audio", QJsonObject{{"filename", name}}, &answer);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(user_cmd::dispatch_command({call, app}));
        // Well under the 300 ms of the tone, so the answer cannot have waited for the sound to
        // finish. A missing file is answered in the same way, as success with null.
        EXPECT_LT(timer.elapsed(), 100) << name;
        const fake::Result answered = fake::now(answer);
        EXPECT_TRUE(answered.answered && answered.ok) << name;
        EXPECT_TRUE(answered.value.isNull()) << name;
    }
    // Both the tone and the one found under "_up_" play, overlapping, from their own threads.
    for (int i = 0; i < 300 && sink.seconds() < 0.55; ++i) std::this_thread::sleep_for(10ms);
    // Two tones of 0.3 seconds each; the missing file adds nothing. The loop above stops waiting
    // at 0.55 seconds of sound, or after about three seconds.
    EXPECT_NEAR(sink.seconds(), 0.6, 0.1);
    user_cmd::setAudioSinkFactory({});
}

}  // namespace
