#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running need.
# Idempotent: only missing packages are fetched, so a warm machine returns at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git openssl clang-format-14 clang-14 lld-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-pdf-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window
  qcoro-qt6-dev nlohmann-json3-dev qtkeychain-qt6-dev libmpv-dev libsodium-dev libicu-dev zlib1g-dev
  libbenchmark-dev xvfb dbus-daemon
  openbox x11-utils
  # The end-to-end test: the accessibility bus and its Python client (for /usr/bin/python3), and a
  # Secret Service (with libsecret, which qtkeychain opens) that keeps the signed-in session.
  at-spi2-core dbus-bin python3-pyatspi gnome-keyring libsecret-1-0
  fonts-noto-cjk
  # The composer's emoji panel and text draw colour emoji from this font through Qt's text engine.
  fonts-noto-color-emoji
  # Voice messages: Qt Multimedia records through GStreamer (AAC from voaacenc in -bad, MP4 from
  # -good, the microphone through PulseAudio); the recording test runs its own PulseAudio
  # server. Camera photos are encoded with libjpeg.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio
  pulseaudio libjpeg-dev
  # The file pickers and save panels where no desktop portal runs: Qt Quick's file dialog (the
  # desktop's own where its platform theme offers one), and what Qt's own dialog needs to load.
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  # Qt's own texts in Chinese (its file dialog's buttons among them), loaded at start.
  qt6-translations-l10n
  # The artifact renderers' tests encrypt PDFs with the qpdf tool (Qt Pdf, qt6-pdf-dev, draws them).
  qpdf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
