// The tenant page of an account that may enter 8,000 enterprises (half shop diaries, half
// wholesale account sets): the time from creating the page to its first drawn frame, with the
// software scene graph, offscreen. Only the tiles on screen may cost anything; the goal is the
// time of a page of a few tenants, not seconds.
#include "quick_bench_main.h"
#include "records/customer/customer_records.h"
#include "ui/qml_types.h"
#include "ui/signin/customer_tenant_selection_page_model.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace vandrel;

namespace {

const QByteArray kTenantPageBenchScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    CustomerTenantSelectionPageModel { id: tenantModel; objectName: "model" }
    CustomerTenantSelectionPage { anchors.fill: parent; pageModel: tenantModel }
}
)";

QList<CustomerTenant> manyTenants(int count)
{
    QList<CustomerTenant> tenants;
    tenants.reserve(count);
    for (int i = 1; i <= count; ++i) {
        tenants.append(CustomerTenant::create(
            CustomerTenant{.tenantId = i,
                           .enterpriseSn = QStringLiteral("E%1").arg(i),
                           .snName = QStringLiteral("织里服饰%1").arg(i),
                           .bizProductType = i % 2 == 0 ? 2 : 8,
                           .fullName = QStringLiteral("杭州织里服饰集团 · 批发%1部").arg(i)}));
    }
    return tenants;
}

void BM_TenantPageFirstFrame(benchmark::State& state)
{
    const QList<CustomerTenant> tenants = manyTenants(int(state.range(0)));
    for (auto _ : state) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        QQmlComponent component(&engine);
        component.setData(kTenantPageBenchScene, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            state.SkipWithError("the page did not load");
            return;
        }
        root->setParentItem(window.contentItem());
        component.completeCreate();
        root->findChild<CustomerTenantSelectionPageModel*>(QStringLiteral("model"))->setTenants(tenants);
        window.resize(1100, 800);
        window.show();
        benchmark::DoNotOptimize(window.grabWindow());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TenantPageFirstFrame)->Arg(3)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runQuickBenchmarks(argc, argv); }
