#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vandrel {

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
