/*
 * Shows the front end one thing at a time during a batch: an overwrite question or a failure
 * notice. Ask and Report wrap their callbacks in an item that Post appends to waiting_.
 * ShowNextSoon queues a single ShowNext through the event loop, which opens the next item under a
 * fresh id and hands it to the observer. The observer's callback comes back through Answer or
 * Acknowledge, where Close accepts only the open id and kind and then queues the next turn. Clear
 * drops everything, so late answers find nothing open.
 */
#include "conversion/QuestionQueue.h"

#include <QPointer>


TQuestionQueue::TQuestionQueue(TConversionObserver& observer, QObject* parent) : QObject(parent), observer_(observer) {}

void TQuestionQueue::Ask(int index, const QString& mp3Path, std::function<bool()> stillToAsk,
                         std::function<void(std::optional<TOverwriteAnswer>)> answered)
{
    TItem item;
    item.StillToAsk = std::move(stillToAsk);
    item.Index = index;
    item.Mp3Path = mp3Path;
    item.Answered = std::move(answered);
    Post(std::move(item));
}

void TQuestionQueue::Report(int index, const TFailure& failure, std::function<void()> seen)
{
    TItem item;
    item.Question = false;
    item.Index = index;
    item.Failure = failure;
    item.Seen = std::move(seen);
    Post(std::move(item));
}

void TQuestionQueue::Post(TItem item)
{
    waiting_.push_back(std::move(item));
    ShowNextSoon();
}

void TQuestionQueue::ShowNextSoon()
{
    // Nothing happens while an item is open, while a call is already queued, or when nothing
    // waits.
    if (open_ || due_ || waiting_.empty()) return;
    // Queued: the slots still to be filled start before the user is asked anything.
    due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            due_ = false;
            ShowNext();
        },
        Qt::QueuedConnection);
}

void TQuestionQueue::ShowNext()
{
    while (!open_ && !waiting_.empty()) {
        TItem item = std::move(waiting_.front());
        waiting_.pop_front();
        // A question whose StillToAsk is false gets no answer and is never opened, and the loop
        // takes the next item.
        if (item.Question && !item.StillToAsk()) {
            item.Answered(std::nullopt);
            continue;
        }
        open_ = std::move(item);
        // Ids only grow, so the id of an answered item or of an ended batch never matches openId_
        // again.
        openId_ = ++lastId_;
        // The answer may come back before this returns: it finds the item open.
        const QPointer<TQuestionQueue> self(this);
        const quint64 id = openId_;
        if (open_->Question)
            observer_.OverwriteAsked(TOverwriteQuestion{id, open_->Index, open_->Mp3Path, [self, id](TOverwriteAnswer answer) {
                                                            // Through the QPointer, a callback that outlives the
                                                            // queue does nothing.
                                                            if (self) self->Answer(id, answer);
                                                        }});
        else
            observer_.FailureReported(TFailureNotice{id, open_->Index, open_->Failure, [self, id] {
                                                         if (self) self->Acknowledge(id);
                                                     }});
    }
}

std::optional<TQuestionQueue::TItem> TQuestionQueue::Close(quint64 id, bool question)
{
    // Both the id and the kind must match, so Acknowledge with a question's id is refused.
    if (!open_ || id != openId_ || open_->Question != question) return std::nullopt;
    std::optional<TItem> closed = std::move(open_);
    open_.reset();
    // The next item is queued rather than shown here, so it opens only after the caller's callback
    // has run.
    ShowNextSoon();
    return closed;
}

bool TQuestionQueue::Answer(quint64 id, TOverwriteAnswer answer)
{
    std::optional<TItem> closed = Close(id, true);
    if (!closed) return false;
    closed->Answered(answer);
    return true;
}

bool TQuestionQueue::Acknowledge(quint64 id)
{
    std::optional<TItem> closed = Close(id, false);
    if (!closed) return false;
    closed->Seen();
    return true;
}

void TQuestionQueue::Clear()
{
    waiting_.clear();
    // openId_ is left as it is, so an answer to the dropped item finds open_ empty and its
    // callback never runs.
    open_.reset();
}
