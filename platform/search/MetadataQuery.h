#pragma once

// A live saved-search query: crawls its scopes on a worker thread, keeps the items that match,
// sorted, and watches the scopes to search again when they change. Results are published as
// immutable snapshots; a stopped or destroyed query never signals again.

#include "platform/search/QueryLanguage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class FolderEvents;
struct FolderEvent;

class MetadataQuery : public QObject {
    Q_OBJECT
public:
    enum class SortAttribute { DisplayName, Kind, ContentChangeDate, CreationDate };

    struct Limits {
        int maxEntries = 500000;   // items looked at in one search, over all scopes
        int maxDepth = 64;         // folders below a scope
    };

    using Results = std::vector<FileAttributes>;

    // Null, with the reason in error, when the query text does not parse.
    static std::unique_ptr<MetadataQuery> create(const QString &rawQuery, SortAttribute sort,
                                                 QString *error = nullptr,
                                                 const QueryExpression::Clock &clock = {});
    ~MetadataQuery() override;

    // Folder paths, "~"-paths or the scope names (home, computer and their indexed forms mean
    // the home folder; network scopes mean nothing). An empty list means the home folder.
    void setSearchScopes(const QStringList &scopes);
    static QStringList resolveScopes(const QStringList &scopes);
    void setLimits(const Limits &limits) { limits_ = limits; }
    // Seconds from a change in a scope to the search again.
    void setWatchLatency(double seconds) { latency_ = seconds; }

    // Starts the first search; finished() follows it, updated() every later one.
    bool execute();
    void stop();
    bool isRunning() const { return running_; }

    // The current results; readers keep the snapshot as long as they like.
    std::shared_ptr<const Results> results() const;
    qsizetype resultCount() const;
    // Whether the last search stopped at the limits.
    bool wasCapped() const { return capped_; }

    // Searches synchronously: the items under the scopes that match, unsorted.
    static Results crawl(const QueryExpression &query, const QStringList &folders, const Limits &limits,
                         const std::atomic<bool> *cancel, bool *capped);
    static void sort(Results *results, SortAttribute sort);

Q_SIGNALS:
    void finished();
    void updated();

private:
    MetadataQuery(std::shared_ptr<const QueryExpression> query, SortAttribute sort);
    void startSearch();
    void searchDone(quint64 generation, std::shared_ptr<const Results> results, bool capped);
    void joinWorker();
    void watchScopes();
    void scopesChanged();

    std::shared_ptr<const QueryExpression> query_;
    SortAttribute sort_;
    QStringList scopes_;
    QStringList folders_;
    Limits limits_;
    double latency_ = 1.0;

    mutable std::mutex mutex_;
    std::shared_ptr<const Results> results_;

    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    quint64 generation_ = 0;
    bool running_ = false;
    bool searching_ = false;
    bool again_ = false;
    bool finishedOnce_ = false;
    bool capped_ = false;
    std::vector<std::unique_ptr<FolderEvents>> watches_;
};

} // namespace platform
