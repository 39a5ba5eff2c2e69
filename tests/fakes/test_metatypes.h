#pragma once

// Value types that many data-driven tests put in their rows, declared once: the test files of
// one folder are compiled together, and a second declaration of one type would not compile.

#include "base/json.h"
#include "records/assistant/assistant_contract.h"
#include "records/hub/hub_config.h"
#include "records/im/im_config.h"
#include "records/im/im_errors.h"
#include "records/provider/business_provider.h"

#include <QMetaType>
#include <QString>

#include <optional>

Q_DECLARE_METATYPE(vandrel::Json)
Q_DECLARE_METATYPE(QList<vandrel::Json>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(vandrel::ImErrorKind)
Q_DECLARE_METATYPE(vandrel::ImAuthMode)
Q_DECLARE_METATYPE(vandrel::BusinessProviderCode)
Q_DECLARE_METATYPE(std::optional<vandrel::HubConfig>)
Q_DECLARE_METATYPE(vandrel::AssistantStoreFailureKind)
Q_DECLARE_METATYPE(vandrel::AssistantErrorKind)
Q_DECLARE_METATYPE(std::optional<vandrel::AssistantErrorKind>)
Q_DECLARE_METATYPE(vandrel::AssistantResultState)
