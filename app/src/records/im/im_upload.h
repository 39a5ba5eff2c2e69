#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

// What the upload clients and the messaging state exchange about one file upload: where the
// file went, how the upload is cancelled, and how its failures describe themselves.

// Where an uploaded IM file lives: the document service or the VOD service.
enum class ImFileStorage { doc, vod };

// "doc" or "vod".
QString imFileStorageName(ImFileStorage storage);
// "ImFileStorage." followed by the name.
QString imFileStorageText(ImFileStorage storage);

// What a finished upload hands back: where the file now lives, its id there, its address
// and how many bytes went up. The upload clients build it through doc() or vod().
struct ImFileUploadResult {
    ImFileStorage storage = ImFileStorage::doc;
    // The document id or the VOD file id.
    QString resourceId;
    QString url;
    qint64 uploadedBytes = 0;

    // Check, in this order, that the id and the URL are not empty and the byte count is
    // positive; each failure is an ArgumentError without a parameter name whose message names
    // the storage ("im_upload_result[doc]: resourceId must be non-empty"). Values are kept
    // as given, untrimmed.
    static ImFileUploadResult doc(const QString& resourceId, qint64 uploadedBytes, const QString& url);
    static ImFileUploadResult vod(const QString& resourceId, qint64 uploadedBytes, const QString& url);

    // "ImFileUploadResult(storage=doc bytes=123)": never the id or the URL.
    QString toString() const;

    friend bool operator==(const ImFileUploadResult&, const ImFileUploadResult&) = default;
};

// Cancels one upload. The messaging state creates it; the upload clients listen to it. A
// token is a handle: copies share one state, so it can be passed by value into the tasks
// that run the upload. It goes from active to cancelled once and never back.
class ImUploadCancelToken {
public:
    using Listener = std::function<void()>;
    // Takes a listener off the token; does nothing once the token was cancelled or the
    // listener removed.
    using Remover = std::function<void()>;

    ImUploadCancelToken();

    bool isCancelled() const;
    // Marks the token cancelled and calls every listener once, in registration order. A
    // listener's failure is swallowed and the others still run. A second call does nothing.
    void cancel();
    // On a cancelled token the listener runs at once and the remover does nothing.
    Remover addListener(Listener listener);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// What every upload failure tells its caller, whichever service it came from. The upload
// exceptions derive from it beside std::exception.
class ImUploadFailure {
public:
    virtual ~ImUploadFailure() = default;

    // A stable failure code of the upload client.
    virtual QString code() const = 0;
    // The step that failed, when the client names one.
    virtual std::optional<QString> stage() const = 0;
    // The service may have stored the data although the call failed: such a failure is never
    // retried automatically.
    virtual bool ambiguous() const = 0;
    // A description fit for the log: no ids, addresses or secrets.
    virtual QString safeDiagnostic() const = 0;

    // The upload failure behind a caught error, or nullptr when it is some other error.
    static const ImUploadFailure* of(const std::exception& error)
    {
        return dynamic_cast<const ImUploadFailure*>(&error);
    }

protected:
    ImUploadFailure() = default;
    ImUploadFailure(const ImUploadFailure&) = default;
    ImUploadFailure& operator=(const ImUploadFailure&) = default;
};

} // namespace vandrel
