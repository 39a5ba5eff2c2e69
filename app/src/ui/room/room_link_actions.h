#pragma once

#include "records/im/im_links.h"
#include "records/markdown/markdown_inline.h"
#include "state/room/room_chat_rows.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vandrel {

class TransientNotice;

// What the room page does with the links of its messages: opening a link card's link and a bare
// link inside a message's text, copying a card's link, the notice of a link that did not open
// (with its "复制链接"), the toast after a copy and the dialog of a refused Praxen sign-in link.
//
// Every tap is checked against the message as it stands now: a message recalled or withheld
// since it was drawn, whose text changed, or that no longer holds the tapped link opens nothing
// and shows nothing. While messages are being selected no link opens or copies.
class RoomLinkActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A room page's link actions belong to its page")

    // The message of the link-copy toast; empty while none shows.
    Q_PROPERTY(QString copyToast READ copyToast NOTIFY changed)
    // "无法打开链接" with its "复制链接" stands at the page's foot until dismissed.
    Q_PROPERTY(bool failureShown READ failureShown NOTIFY changed)
    // The reason of a refused link, shown in a dialog with "好的"; empty while none.
    Q_PROPERTY(QString refusalText READ refusalText NOTIFY changed)

public:
    static inline const QString kOpenFailedText = QStringLiteral("无法打开链接");
    static inline const QString kCopyActionText = QStringLiteral("复制链接");
    static inline const QString kCopiedText = QStringLiteral("已复制");
    static inline const QString kCardCopiedText = QStringLiteral("链接复制成功");
    static inline const QString kCopyFailedText = QStringLiteral("复制失败，请重试");
    static constexpr std::chrono::milliseconds kCopyToastDuration{1800};

    // What the page tells the actions.
    struct Page {
        // The rows as the list drew them.
        std::function<QList<RoomChatRow>()> rows;
        // The same message as it stands now; none when it is gone, recalled or withheld.
        std::function<std::optional<RoomChatRow>(const RoomChatRow&)> freshRow;
        std::function<std::optional<QString>()> staffId;
        std::function<bool()> multiSelecting;
        // The page's 4 s notice.
        std::function<void(const QString&)> showNotice;
    };

    explicit RoomLinkActions(Page page, QObject* parent = nullptr);
    ~RoomLinkActions() override;

    QString copyToast() const;
    bool failureShown() const { return m_failedLink.has_value(); }
    QString refusalText() const { return m_refusalText; }

    // Puts text on the clipboard; false when it could not. The system clipboard by default.
    void setClipboardWriter(std::function<bool(const QString&)> writer);

    // The row of `identityKey` (roomMessageIdentityKey) as the list drew it.
    std::optional<RoomChatRow> drawnRow(const QString& identityKey) const;

    // A link card's tap and its copy button.
    Q_INVOKABLE void openCard(const QString& identityKey);
    Q_INVOKABLE void copyCard(const QString& identityKey);
    // A bare link at [start, end) of the text the row was drawn with. (The row's text is the
    // page's, not taken from the view: a long message's whole text never goes through it.)
    Q_INVOKABLE void openInline(const QString& identityKey, int start, int end, const QString& url);
    // A link of an agent's markdown text as the row was drawn; `bare` for a bare link.
    Q_INVOKABLE void openMarkdown(const QString& identityKey, const QString& url, bool bare);
    // Whether a link of an agent's markdown may react at all: only what could open as a link.
    Q_INVOKABLE bool acceptsMarkdownLink(const QString& url) const
    {
        return ImLinkPresentation::tryParse(url).has_value();
    }
    // The "复制链接" of the failure notice: copies the link again as the message now holds it.
    Q_INVOKABLE void copyFailed();
    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void closeRefusal();

    // The page goes: nothing shows any more.
    void dispose();

    // The link of a card as its message stands now.
    std::optional<ImLinkPresentation> resolveCard(const RoomChatRow& drawn) const;
    // A bare link of a person's text message, or of an agent's text that mentions someone.
    std::optional<ImLinkPresentation> resolveInline(const RoomChatRow& drawn,
                                                    const ImInlineLinkRange& tapped) const;
    // A link of an agent's markdown answer that still lists it.
    std::optional<ImLinkPresentation> resolveMarkdown(const RoomChatRow& drawn,
                                                      const MarkdownLinkActivation& tapped) const;

Q_SIGNALS:
    void changed();

private:
    using Resolve = std::function<std::optional<ImLinkPresentation>()>;
    void openResolved(const Resolve& resolve);
    void showFailure(const Resolve& resolve);
    void showCopied(const QString& message);

    Page m_page;
    std::function<bool(const QString&)> m_writeClipboard;
    TransientNotice* m_copyNotice = nullptr;
    std::optional<Resolve> m_failedLink;
    QString m_refusalText;
    bool m_disposed = false;
};

} // namespace vandrel
