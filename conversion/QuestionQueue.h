#pragma once
// What waits for the user during a batch, one thing at a time: the question
// about a source's MP3, or a failure the user is to see. Each goes to the
// front end as an event with an id once everything before it has been
// answered; the answer comes back whenever the user has given it, and the
// source that waited goes on from there. Nothing here waits or spins a loop.

#include <QObject>
#include <deque>
#include <functional>
#include <optional>

#include "conversion/ConversionObserver.h"

class TQuestionQueue : public QObject {
    Q_OBJECT
public:
    explicit TQuestionQueue(TConversionObserver& observer, QObject* parent = nullptr);

    // May the file at mp3Path be replaced? answered gets the user's answer, or
    // none when stillToAsk says, at the question's turn, that nobody need be
    // asked any more (the file has gone, a "to all" answer was given meanwhile).
    void Ask(int index, const QString& mp3Path, std::function<bool()> stillToAsk,
             std::function<void(std::optional<TOverwriteAnswer>)> answered);
    // The source failed: seen follows once the front end has told the user.
    void Report(int index, const TFailure& failure, std::function<void()> seen);

    // The front end's answer to the open question; false when id is not the
    // open question (one of an ended batch, or answered already).
    bool Answer(quint64 id, TOverwriteAnswer answer);
    // The user has seen the failure.
    bool Acknowledge(quint64 id);

    // The batch has ended: nothing waits any more, and whatever is open stays
    // unanswered (its answer is ignored).
    void Clear();

private:
    struct TItem {
        bool Question = true;
        int Index = -1;
        QString Mp3Path;
        TFailure Failure;
        std::function<bool()> StillToAsk;
        std::function<void(std::optional<TOverwriteAnswer>)> Answered;
        std::function<void()> Seen;
    };
    void Post(TItem item);
    void ShowNextSoon();
    void ShowNext();
    // The open item is done: it leaves, and the next one's turn comes.
    std::optional<TItem> Close(quint64 id, bool question);

    TConversionObserver& observer_;
    std::deque<TItem> waiting_;
    std::optional<TItem> open_;
    quint64 openId_ = 0;
    quint64 lastId_ = 0;
    bool due_ = false;
};
