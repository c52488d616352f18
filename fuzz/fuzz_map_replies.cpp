// The map service's answers (reverse geocoding, place search) as the maps layer reads them,
// under every HTTP status. Outside input that must never take the app down, nor bring more
// places or longer texts than the reader keeps, nor a place without a name or a valid position.
#include <MapSearch.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void checkMapPlaces(const QList<maps::MapPoi> &places)
{
    if (places.size() > maps::mapreplies::kMaxPlaces)
        __builtin_trap();
    for (const maps::MapPoi &p : places) {
        if (p.name.isEmpty() || p.name.size() > maps::mapreplies::kMaxText || p.address.size() > maps::mapreplies::kMaxText)
            __builtin_trap();
        if (!std::isfinite(p.pt.latitude) || !std::isfinite(p.pt.longitude) || std::abs(p.pt.latitude) > 90
            || std::abs(p.pt.longitude) > 180)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const int status : {200, 0, 403, 500}) {
        maps::ReverseGeoCodeResult reverse;
        const int reverseError = maps::mapreplies::parseReverseGeoCode(status, bytes, &reverse);
        if (reverseError == maps::SearchNoError) {
            if (status != 200)
                __builtin_trap(); // only a 200 answer is a result
            checkMapPlaces(reverse.poiList);
        } else if (!reverse.poiList.isEmpty()) {
            __builtin_trap(); // a failed answer fills nothing
        }
        maps::PoiResult found;
        const int searchError = maps::mapreplies::parsePoiSearch(status, bytes, &found);
        if (searchError == maps::SearchNoError) {
            if (status != 200)
                __builtin_trap();
            checkMapPlaces(found.poiInfoList);
        } else if (!found.poiInfoList.isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
