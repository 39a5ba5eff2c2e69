#pragma once

#include "ui/artifact/artifact_media_player.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vandrel {

// The state of one audio or video artifact's preview: one player at a time, opened paused on
// the local file, and what the controls show. A change of the path or of the video flag
// disposes the player and opens a new one; so does the end of the preview, which stops any
// playback. Players come from libmpv (MpvArtifactPlayer) unless a test gives a factory.
class ArtifactMediaSession : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY videoChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    // The seek slider: whole milliseconds; the maximum is 1 (and the slider disabled) while the
    // duration is not known.
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY stateChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY stateChanged)
    Q_PROPERTY(bool sliderEnabled READ sliderEnabled NOTIFY stateChanged)
    // The player the video surface draws; null while there is none.
    Q_PROPERTY(QObject* player READ playerObject NOTIFY playerChanged)

public:
    explicit ArtifactMediaSession(QObject* parent = nullptr);
    ~ArtifactMediaSession() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool video() const { return m_video; }
    void setVideo(bool video);
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool playing() const { return m_playing; }
    double sliderMaximum() const;
    double sliderValue() const;
    bool sliderEnabled() const { return durationMilliseconds() > 0; }
    QObject* playerObject() const { return m_player.get(); }

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekTo(double milliseconds);

    void classBegin() override {}
    void componentComplete() override;

    // Where players come from; an empty factory restores libmpv.
    static void setPlayerFactoryForTesting(ArtifactMediaPlayerFactory factory);

signals:
    void pathChanged();
    void videoChanged();
    void stateChanged();
    void playerChanged();

private:
    void scheduleReopen();
    void reopen();
    void dispose();
    void fail();
    qint64 durationMilliseconds() const { return m_duration / 1000; }

    QString m_path;
    bool m_video = false;
    bool m_complete = false;
    bool m_reopenScheduled = false;
    std::unique_ptr<ArtifactMediaPlayer> m_player;
    bool m_loading = true;
    bool m_failed = false;
    bool m_playing = false;
    // Microseconds.
    qint64 m_duration = 0;
    qint64 m_position = 0;
};

} // namespace vandrel
