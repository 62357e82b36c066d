#pragma once
// MPEG audio (MP3, MP2) decoded with libmpg123, which can read a stream through once for its
// exact length and a seek index. Internal to the stand-in.

#include <memory>

#include "platform/avfaudio/sound_file.h"

namespace avfaudio {

// A decoder of the MPEG audio in the source, positioned at frame 0, or null when libmpg123
// finds none. With a scan of the same source its length is exact and its seeks use the scan's
// index; without one its length is libmpg123's estimate (exact only where the file has a
// length header).
std::unique_ptr<Decoder> openMpegDecoder(std::shared_ptr<const SoundSource> source,
                                         std::shared_ptr<const StreamScan> scan);

}  // namespace avfaudio
