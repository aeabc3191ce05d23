// qv-convert: converts a session's display recording the way the share export does for a recording that
// needs nothing drawn over it (tracks copied when the container allows, else transcoded).
//
//   qv-convert SESSION OUT
//
// OUT's extension picks the container ("mp4" → MPEG-4, anything else → QuickTime). Progress goes to
// stderr as lines "progress 0.42"; the last one is "progress 1". On failure one line
// "qv-convert: <message>" on stderr and exit status 1; bad arguments exit 2.

#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "media/MediaError.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    using namespace qv;
    if (argc != 3) {
        std::cerr << "usage: qv-convert SESSION OUT\n";
        return 2;
    }
    try {
        const SessionAssetComposer composer(argv[1]);
        const auto asset = MediaAsset::openIfReadable(composer.finalVideoURL());
        if (!asset || !asset->firstVideoTrack()) {
            throw SessionAssetComposerError::missingDisplayTrack();
        }
        composer.exportAsset(*asset, argv[2],
                             [](double fraction) { std::fprintf(stderr, "progress %.3g\n", fraction); });
    } catch (const std::exception& error) {
        std::cerr << "qv-convert: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
