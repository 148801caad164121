// GStreamer first: its headers must not meet Qt's keyword macros.
#include <gst/app/gstappsrc.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include "user_cmd/audio.h"

#include "host/path_resolve.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <mutex>
#include <thread>

namespace user_cmd {

QString resolveResourcePath(const QString& base, const QString& relative) {
    // Without a resource folder there is nothing to resolve against.
    if (base.isEmpty()) return {};
    return host::resolveInside(QDir::cleanPath(base), relative);
}

namespace {
// Initialises GStreamer once for the process and remembers the result, so a failed start is not
// tried again. Workers arriving together wait in call_once until the result is known. The checking
// form of init is used because plain gst_init ends the program on failure.
bool ensureGst() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    return ok;
}

// Answers the media type name GStreamer finds in the bytes, or an empty array. When capsOut is
// given, the caller takes over the caps and must unref them; when nothing is found it is left
// untouched, so it has to start as null.
QByteArray typeOf(const QByteArray& bytes, GstCaps** capsOut) {
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(
        nullptr, reinterpret_cast<const guint8*>(bytes.constData()), gsize(bytes.size()),
        &probability);
    if (!caps) return {};
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    QByteArray name = s ? QByteArray(gst_structure_get_name(s)) : QByteArray();
    if (capsOut)
        *capsOut = caps;
    else
        gst_caps_unref(caps);
    return name;
}

// An ID3v2 tag in front of MPEG audio: its length, so the audio behind it can be examined.
qsizetype id3v2Length(const QByteArray& b) {
    if (b.size() < 10 || !b.startsWith("ID3")) return 0;
    qsizetype size = 0;
    // The four size bytes carry seven bits each: 00 00 02 01 is 2 * 128 + 1 = 257. With the
    // 10-byte header the tag takes 267 bytes, or 277 when the flag 0x10 announces a footer.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (quint8(b[i]) & 0x7f);
    return 10 + size + ((quint8(b[5]) & 0x10) ? 10 : 0);
}
}  // namespace

SoundFormat recogniseSound(const QByteArray& bytesIn) {
    if (bytesIn.isEmpty() || !ensureGst()) return SoundFormat::Unknown;
    QByteArray bytes = bytesIn;
    if (const qsizetype tag = id3v2Length(bytes); tag > 0) {
        // A tag that fills or overruns the data leaves no audio to examine.
        if (tag >= bytes.size()) return SoundFormat::Unknown;
        bytes = bytes.mid(tag);
    }
    GstCaps* caps = nullptr;
    const QByteArray type = typeOf(bytes, &caps);
    SoundFormat format = SoundFormat::Unknown;
    if (type == "audio/x-wav") {
        format = SoundFormat::Wav;
    } else if (type == "audio/x-flac") {
        format = SoundFormat::Flac;
    } else if (type == "application/ogg" || type == "audio/ogg") {
        // The first packet of a Vorbis stream sits right after the first page header.
        if (bytes.size() > 35 && bytes.mid(28, 7) == QByteArray("\x01vorbis", 7))
            format = SoundFormat::OggVorbis;
    } else if (type == "audio/mpeg") {
        gint version = 0, layer = 0;
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "mpegversion", &version);
        gst_structure_get_int(s, "layer", &layer);
        // AAC shares the type name audio/mpeg but carries mpegversion 2 or 4, so the version is
        // checked as well. A missing field stays 0 and fails the test.
        if (version == 1 && layer >= 1 && layer <= 3) format = SoundFormat::MpegAudio;
    }
    if (caps) gst_caps_unref(caps);
    return format;
}

namespace {
std::mutex sinkFactoryLock;
// The slot is read and written with sinkFactoryLock held.
SinkFactory& sinkFactorySlot() {
    static SinkFactory factory;
    return factory;
}

// Hands out a copy, so the factory can be called later without holding the lock.
SinkFactory currentSinkFactory() {
    std::lock_guard guard(sinkFactoryLock);
    return sinkFactorySlot();
}

GstElement* defaultOutput() { return gst_element_factory_make("autoaudiosink", nullptr); }

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes;
    char chunk[8192];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        // A read error drops what was read so far: a truncated sound is not played. The caller
        // treats an empty result, from an error or an empty file, as failure.
        if (n < 0) return {};
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    return bytes;
}

// decodebin creates its output pads once it has recognised the stream, so this last link is made
// from a signal, on a GStreamer thread. The first raw audio pad is joined to the converter; other
// kinds of pad, and later ones once the converter is linked, are left alone.
void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* convert = static_cast<GstElement*>(data);
    GstPad* sinkPad = gst_element_get_static_pad(convert, "sink");
    if (!gst_pad_is_linked(sinkPad)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // The pad may not have settled its format yet; what it could produce is then asked
        // instead.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        if (s && g_str_has_prefix(gst_structure_get_name(s), "audio/x-raw")) gst_pad_link(pad, sinkPad);
        if (caps) gst_caps_unref(caps);
    }
    gst_object_unref(sinkPad);
}
}  // namespace

void setAudioSinkFactory(SinkFactory factory) {
    std::lock_guard guard(sinkFactoryLock);
    sinkFactorySlot() = std::move(factory);
}

// Runs in stages: read the file, open the output, recognise the content, build the pipeline, then
// wait on its bus. Each early return must release what the stages before it acquired.
bool play_audio_file(const QString& path, const SinkFactory& makeSink,
                     std::chrono::milliseconds limit) {
    if (path.isEmpty() || !ensureGst()) return false;
    const QByteArray bytes = readWhole(path);
    if (bytes.isEmpty()) return false;

    // The output first: without a usable device nothing else is worth doing.
    GstElement* sink = makeSink ? makeSink() : defaultOutput();
    if (!sink) return false;
    // A new element has a floating reference. Sinking it makes this function an owner, so the
    // failure paths below can release it with a plain unref.
    gst_object_ref_sink(sink);
    // READY makes the sink open its device, which shows here whether it is usable. An element has
    // to be back in the NULL state before its last reference goes, hence the pairs of calls below.
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }
    if (recogniseSound(bytes) == SoundFormat::Unknown) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }

    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (!src || !decode || !convert || !resample) {
        // These elements are still floating and in no bin; sinking and then releasing each one
        // frees it.
        for (GstElement* e : {src, decode, convert, resample})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(pipeline);
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }
    gst_bin_add_many(GST_BIN(pipeline), src, decode, convert, resample, sink, nullptr);
    gst_object_unref(sink);  // the pipeline holds it now
    // Two separate chains are linked here; onPadAdded closes the gap between decode and convert
    // once decoding has begun.
    bool played = gst_element_link(src, decode) && gst_element_link_many(convert, resample, sink, nullptr);
    g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), convert);

    if (played) {
        g_object_set(src, "format", GST_FORMAT_BYTES, "size", gint64(bytes.size()), nullptr);
        // The buffer gets its own copy of the bytes, and the push hands the buffer over to appsrc,
        // so it is not unreffed here.
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        // Without this mark the pipeline would wait for more data and run to the limit instead of
        // reporting the end.
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        // A state change still in progress counts as success; a failure after that arrives as an
        // error on the bus.
        played = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    if (played) {
        // Play until the sound ends, fails, or the time is up: a longer sound is cut there.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        GstBus* bus = gst_element_get_bus(pipeline);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, GstClockTime(left.count()), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            // No message means the time ran out. played stays true, so a sound cut at the limit
            // counts as played, and an error message alone turns it false.
            if (!message) break;
            const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            gst_message_unref(message);
            if (error) played = false;
            break;
        }
        gst_object_unref(bus);
    }
    // Going to NULL stops the streaming threads, so it must come before the pipeline and its
    // elements are released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played;
}

QStringList soundFolders(const QString& resourceDir) {
    if (resourceDir.isEmpty()) return {};
    // With "../share/tovek", a resource folder /opt/app/bin gives /opt/app/share/tovek as the
    // second place.
    return {resourceDir, QDir::cleanPath(QDir(resourceDir).filePath(QStringLiteral(TOVEK_DATA_FROM_BIN)))};
}

QString findSound(const QStringList& folders, const QString& filename) {
    for (const QString& folder : folders) {
        const QString path = resolveResourcePath(folder, QStringLiteral("audio/") + filename);
        // Anything readable that is not a folder: a sound may come through a pipe.
        if (!path.isEmpty() && QFileInfo::exists(path) && !QFileInfo(path).isDir()) return path;
    }
    return {};
}

bool startAudio(const QStringList& folders, const QString& filename) {
    // The factory is taken on the calling thread, so a later setAudioSinkFactory does not affect a
    // sound already started. The worker is detached and can outlive this call, so it captures
    // everything by value.
    SinkFactory factory = currentSinkFactory();
    try {
        // The look-up too happens on the worker: the page's call is answered at once.
        std::thread([folders, filename, factory] { play_audio_file(findSound(folders, filename), factory); })
            .detach();
    } catch (const std::system_error&) {
        return false;
    }
    // True says that the worker started, not that a sound was found or played: its result is
    // dropped.
    return true;
}

}  // namespace user_cmd
