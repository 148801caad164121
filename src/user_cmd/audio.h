// Playing a short sound file from the program's folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

typedef struct _GstElement GstElement;

namespace user_cmd {

// The host's resolution inside the resource folder (host::resolveInside); empty when there is
// no resource folder.
QString resolveResourcePath(const QString& base, const QString& relative);

enum class SoundFormat { Unknown, Wav, Flac, OggVorbis, MpegAudio };
// The format by content (never by name): WAV, FLAC, Ogg Vorbis or MPEG audio layers 1 to 3.
SoundFormat recogniseSound(const QByteArray& bytes);

// Makes the element the sound is played into; by default the system's audio output.
using SinkFactory = std::function<GstElement*()>;
void setAudioSinkFactory(SinkFactory factory);  // empty: back to the default output

// Plays the file at path into a new sink and stops after limit. Blocks the caller; every
// failure ends quietly with false.
bool play_audio_file(const QString& path, const SinkFactory& makeSink,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// Where sounds are looked for, in this order: the resource folder (the executable's, as in the
// build tree) and the installed program's data folder reached from it ("../share/tovek").
QStringList soundFolders(const QString& resourceDir);

// "audio/<filename>" resolved inside the first folder that holds it; empty when none does.
QString findSound(const QStringList& folders, const QString& filename);

// Starts one detached worker that finds "audio/<filename>" in the folders and plays it.
// False when no thread could be started.
bool startAudio(const QStringList& folders, const QString& filename);

}  // namespace user_cmd
