/*
 * Runs a table's paging from request to indicators. The header, footer, early load and retry
 * button all lead to reqForListDataWithParamer, whose reply hands rows to the screen, then updates
 * the empty state and reloads the table. The "current" parameter, the generation and the in-flight
 * flag are shared between these paths and decide which page is asked for and which reply counts.
 */
#include "KVPagedList.h"

#include "KVBoundedRequest.h"
#include "KVJsonReading.h"
#include "KVPlaceholderView.h"
#include "PreLoading.h"
#include "YFPlaceholderContainer.h"

#include <platform/ui/RefreshControl.h>
#include <platform/ui/TableView.h>

namespace {
const QString kPagedCurrent = QStringLiteral("current");
const QString kPagedRowCount = QStringLiteral("rowCount");
} // namespace

KVPagedList::KVPagedList(QObject *controller, KVUdpNetwork &requests, const QString &method, int rowCount, Screen screen)
    : QObject(controller), m_controller(controller), m_requests(requests), m_method(method), m_rowCount(rowCount), m_screen(std::move(screen))
{
    m_paramers.insert(kPagedRowCount, QString::number(rowCount));
    m_paramers.insert(kPagedCurrent, QStringLiteral("1"));
}

void KVPagedList::attach(platform::TableView *table, QWidget *emptyStateHost)
{
    m_table = table;
    m_host = emptyStateHost;
    // The callback is held by the header, so the guarded pointer makes a pull after this list is
    // gone do nothing.
    QPointer<KVPagedList> self(this);
    table->setRefreshHeader(new platform::RefreshHeader([self] {
        if (self)
            self->reloadFirstPage();
    }));
}

void KVPagedList::reloadFirstPage()
{
    // Earlier replies may have moved "current" on, so it has to go back before the parameters are
    // sent.
    m_paramers.insert(kPagedCurrent, QStringLiteral("1"));
    reqForListDataWithParamer(m_paramers, false);
}

void KVPagedList::refreshData()
{
    if (m_host)
        yf_removePlaceholderView(m_host);
    reloadFirstPage();
}

void KVPagedList::reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd)
{
    if (isAdd && m_inFlight) {
        // The reply on its way decides what comes next.
        if (platform::RefreshFooter *footer = m_table ? m_table->refreshFooter() : nullptr)
            footer->endRefreshing();
        if (m_controller)
            setIsScrollPreloading(m_controller, false);
        return;
    }
    // A page-1 load is not held back by a request on its way; it outdates it. If an append left
    // under generation 3 and a pull makes it 4, the append's reply is dropped and the in-flight
    // flag stays set for the page-1 request.
    if (!isAdd)
        ++m_generation;
    const quint64 generation = m_generation;
    m_inFlight = true;
    QPointer<KVPagedList> self(this);
    const auto done = [self, generation, isAdd](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
        if (!self || generation != self->m_generation)
            return;
        self->m_inFlight = false;
        if (status != 0) {
            self->endRefreshing();
            // A failed append shows no placeholder and leaves "current" and the footer as they
            // were, so the next footer action asks for the same page.
            if (!isAdd && self->m_host) {
                QPointer<KVPagedList> list = self;
                yf_showPlaceholderViewWithType(self->m_host, KVPlaceholderViewTypeNoNetwork, msg, [list] {
                    if (list)
                        list->refreshData();
                });
            }
        } else {
            const QJsonArray page = kvjson::toObject(data).value(QStringLiteral("list")).toArray();
            // A full page counts as a sign of more: with a rowCount of 20, 20 rows keep the footer
            // and 19 remove it. If the list ends exactly on a full page, one further request
            // brings an empty page and takes the footer away.
            self->isShowTableViewFooterView(page.size() >= self->m_rowCount);
            if (self->m_screen.applyPage)
                self->m_screen.applyPage(page, isAdd);
            // Checked after applyPage, because the screen's row count must already include this
            // page.
            if (self->m_host) {
                if (self->m_screen.rowCount && self->m_screen.rowCount() > 0)
                    yf_removePlaceholderView(self->m_host);
                else
                    yf_showPlaceholderViewWithType(self->m_host, KVPlaceholderViewTypeNoData, self->m_screen.emptyTitle, nullptr);
            }
            if (self->m_table)
                self->m_table->reloadData();
        }
        // Page-1 replies clear it too: a reload may have outdated the early load that set the
        // flag, and that load's own reply returns at the top without clearing it.
        if (self->m_controller)
            setIsScrollPreloading(self->m_controller, false);
    };
    KVBoundedRequest::reqWithInterface(m_requests, m_method, paramer, done);
}

void KVPagedList::isShowTableViewFooterView(bool hasMore)
{
    endRefreshing();
    if (!hasMore) {
        if (m_table && m_table->refreshFooter())
            m_table->setRefreshFooter(nullptr);
        return;
    }
    // Kept as a string, so "1" becomes "2" here, ready for the next footer action.
    m_paramers.insert(kPagedCurrent, QString::number(kvjson::toInt64(m_paramers.value(kPagedCurrent)) + 1));
    if (m_table && !m_table->refreshFooter()) {
        QPointer<KVPagedList> self(this);
        m_table->setRefreshFooter(new platform::RefreshFooter([self] {
            if (self)
                self->footerAction();
        }));
    }
}

void KVPagedList::footerAction()
{
    if (!hasLoadMoreFooter())
        return;
    reqForListDataWithParamer(m_paramers, true);
}

void KVPagedList::didMatchPreLoadingState()
{
    if (!m_controller || isScrollPreloading(m_controller) || !hasLoadMoreFooter())
        return;
    // Set before the request, because a load refused for one already on its way clears the flag
    // again; in the reverse order it would stay set and block early loads until a later reply.
    setIsScrollPreloading(m_controller, true);
    footerAction();
}

bool KVPagedList::hasLoadMoreFooter() const { return m_table && m_table->refreshFooter(); }

void KVPagedList::endRefreshing()
{
    if (!m_table)
        return;
    if (platform::RefreshHeader *header = m_table->refreshHeader())
        header->endRefreshing();
    if (platform::RefreshFooter *footer = m_table->refreshFooter())
        footer->endRefreshing();
}
