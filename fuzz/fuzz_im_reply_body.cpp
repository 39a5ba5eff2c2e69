#include "fuzz_support.h"
#include "net/im/im_http_transport.h"
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"

#include <QStringDecoder>

#include <cstdlib>
#include <exception>

using namespace vandrel;

// The body of a large reply as the IM client reads it off the UI thread: its bytes become text
// and JSON, then the room list or a history page. A body fails only as not UTF-8, exactly when
// a strict decoder refuses it; otherwise it reads as the same JSON as its decoded text does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size).toByteArray();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(body);
    const bool isUtf8 = !strict.hasError();
    std::optional<Json> json;
    try {
        json = imReplyJson(body);
    } catch (const ImTransportException&) {
        if (isUtf8)
            std::abort();
        return 0;
    }
    if (!isUtf8)
        std::abort();
    const std::optional<Json> expected =
        text.isEmpty() ? std::optional<Json>(Json::object()) : parseOutsideJson(text);
    if (json.has_value() != expected.has_value() || (json && *json != *expected))
        std::abort();
    if (!json || !json->is_object())
        return 0;
    try {
        ImRoomListV2::fromJson(*json);
        ImHistoryPage::fromJson(*json);
    } catch (const std::exception&) {
    }
    return 0;
}
