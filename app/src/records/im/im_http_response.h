#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vandrel {

// One HTTP reply of the IM service as the request pipeline sees it: status, the whole body as
// text, and the reply headers (several values of one name already joined).
class ImHttpResponse {
public:
    using Headers = QList<std::pair<QString, QString>>;

    ImHttpResponse() = default;
    ImHttpResponse(int status, QString body, Headers headers = {});

    int status() const { return m_status; }
    const QString& body() const { return m_body; }
    const Headers& headers() const { return m_headers; }

    // The value of the first header whose name equals `name`, both lower-cased; none when absent.
    std::optional<QString> header(const QString& name) const;

private:
    int m_status = 0;
    QString m_body;
    Headers m_headers;
};

} // namespace vandrel
