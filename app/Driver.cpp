#include "app/Driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>

#include "app/Completeness.h"
#include "encode/EncodeJob.h"
#include "extract/ContainerHeader.h"
#include "extract/ExtractionGraph.h"
#include "extract/WavWriter.h"
#include "settings/globals.h"
#include "ui/Clock.h"
#include "ui/FormHelpers.h"
#include "ui/MessageDialog.h"
#include "ui/ProgressView.h"

// The lengths behind each completeness verdict: QT_LOGGING_RULES="quillmere.completeness.debug=true".
Q_LOGGING_CATEGORY(lcCompleteness, "quillmere.completeness", QtInfoMsg)

TConversionDriver::TConversionDriver(TRunState& run, TSourceList& sources, TExtractionGraph& graph,
                                     TEncodeJob& job, IProgressView& view, QObject* parent)
    : QObject(parent), run_(run), sources_(sources), graph_(graph), job_(job), view_(view)
{
    Timer1.setInterval(100);
    Timer2.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TConversionDriver::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TConversionDriver::Timer2Timer);
    connect(&graph_, &TExtractionGraph::EndOfStream, this, &TConversionDriver::OnEndOfStream);
    connect(&graph_, &TExtractionGraph::StreamError, this,
            [this](quint64 stamp, const QString& text, const QString&) { OnStreamError(stamp, text); });
    job_.OnNextSource = [this] { ProcessNextSource(); };
}

bool TConversionDriver::IsBusy() const { return job_.Redirector().Active() || Timer2.isActive(); }

void TConversionDriver::RealButton4Click()
{
    if (IsBusy()) {
        ShowMessageDialog(QStringLiteral("Extracting Process is already running!"), QStringLiteral("Information"),
                          mtInformation, Btn(mbOK));
        return;
    }
    if (sources_.isEmpty()) return;
    job_.OverwriteAll = false;
    run_.BatchStartTime = Now();
    run_.EncodePhase = true;
    run_.TotalDuration = 0;
    run_.CurrentDuration = 0;
    // A batch that halted earlier (the encoder could not start) left its count behind.
    run_.DoneDuration = 0;
    for (const auto& entry : sources_) run_.TotalDuration += entry->Duration;
    run_.CurrentIndex = -1;
    ProcessNextSource();
}

void TConversionDriver::ProcessNextSource()
{
    run_.BatchStopped = false;
    run_.EncodePhase = !run_.EncodePhase;
    Timer2.stop();
    Timer1.stop();

    if (job_.Redirector().Active()) job_.Redirector().Terminate(0);
    // The graph has delivered its end of stream (or failed): stop it at once,
    // which leaves the WAV file complete and closed.
    if (graph_.IsRunning()) graph_.Stop();

    if (run_.CurrentIndex >= 0 && run_.CurrentIndex < sources_.size()) {
        if (run_.EncodePhase) {
            run_.DecodedDuration = qMax<qint64>(graph_.DecodedLength(), 0);
            EncodeExtractedWave(sources_.at(run_.CurrentIndex)->WavPath);
            return;
        }
        DeleteOwnWav(run_.CurrentIndex);
        ReportIncompleteDecoding(*sources_.at(run_.CurrentIndex));
        Q_EMIT SourceEnded(run_.CurrentIndex);
    }

    ++run_.CurrentIndex;
    if (run_.CurrentIndex < sources_.size()) {
        if (run_.CurrentIndex > 0) run_.DoneDuration += sources_.at(run_.CurrentIndex - 1)->Duration;
        const TSourceEntry& entry = *sources_.at(run_.CurrentIndex);
        view_.SetCurrentFileName(entry.SourcePath);
        run_.SourceStartTime = Now();
        run_.DecodedDuration = -1;
        QString errorText = QStringLiteral("Unknow Error!");
        qint64 duration = 0;
        bool built = false;
        try {
            built = BuildExtractionGraph(graph_, entry, errorText, duration);
        } catch (const std::exception&) {
            built = false;
        }
        if (!built) {
            run_.EncodePhase = !run_.EncodePhase;
            ShowMessageDialog(errorText, QStringLiteral("Error"), mtInformation, Btn(mbOK));
            ProcessNextSource();
            return;
        }
        run_.CurrentDuration = duration;
        Timer2.start();
        Timer1.start();
        return;
    }

    // The batch is complete.
    run_.TotalProcess.SetPosition(1000);
    view_.SetProgressPanel(view_.ProgressFrameWidth() - 2, QStringLiteral("100%"));
    ShowMessageDialog(QStringLiteral("All works have been done!"), QStringLiteral("Congratulation"), mtConfirmation,
                      Btn(mbOK));
    run_.BatchStopped = true;
    if (job_.Redirector().Active()) job_.Redirector().Terminate(0);
    run_.DoneDuration = 0;
    Timer2.stop();
    Timer1.stop();
    ResetDisplay();
    Q_EMIT BatchEnded(false);
}

void TConversionDriver::EncodeExtractedWave(const QString& wavPath)
{
    BeginBusy();
    job_.ClearEncodeList();
    // The list file and the last folder are records nothing reads back: a program
    // folder or settings file that cannot be written must not stop the batch.
    try {
        job_.AddToEncodeList(wavPath, true);
    } catch (const Exception&) {
    }
    Globals.LastOpenDir = QFileInfo(wavPath).absolutePath() + QLatin1Char('/');
    try {
        WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), Globals.LastOpenDir);
    } catch (const Exception&) {
    }
    EndBusy();
    try {
        job_.ActionEncodeExecute();
    } catch (const Exception& e) {
        // The encoder could not be started: the batch halts here, as it does when the encoder is missing.
        ShowMessageBox(e.Message(), QStringLiteral("Quillmere"), MB_OK | MB_ICONERROR);
    }
}

void TConversionDriver::Timer1Timer()
{
    qint64 position = 0;
    if (!graph_.IsRunning() || !graph_.CurrentPosition(&position)) return;
    if (run_.CurrentDuration <= 0 || run_.TotalDuration <= 0) {
        run_.TotalProcess.SetPosition(0);
        return;
    }
    run_.TotalProcess.SetPosition((1000 * (position / 4 + run_.DoneDuration)) / run_.TotalDuration);
    ShowProgress();
    run_.LastTickTime = Now();
}

void TConversionDriver::ShowProgress()
{
    const int p = run_.TotalProcess.Position();
    const int width = int(RoundHalfEven(double(view_.ProgressFrameWidth() - 2) * p / 1000.0));
    view_.SetProgressPanel(width, QString::number(RoundHalfEven(p / 10.0)) + QLatin1Char('%'));
}

void TConversionDriver::Timer2Timer()
{
    const int p = run_.TotalProcess.Position();
    if (p > 0) {
        const double elapsed = run_.LastTickTime - run_.BatchStartTime;
        view_.SetRemainingTime(FormatTimeSpan(elapsed * (1000 - p) / p));
    }
}

void TConversionDriver::OnEndOfStream(quint64 stamp)
{
    // Only the graph the driver is watching ends an extraction.
    if (stamp != graph_.Job() || !Timer2.isActive() || run_.BatchStopped) return;
    ProcessNextSource();
}

void TConversionDriver::OnStreamError(quint64 stamp, const QString& text)
{
    if (stamp != graph_.Job() || !Timer2.isActive() || run_.BatchStopped) return;
    Timer2.stop();
    Timer1.stop();
    graph_.Stop();
    // As a failed build: report, then the source counts as finished and its WAV goes.
    run_.EncodePhase = !run_.EncodePhase;
    ShowMessageDialog(text, QStringLiteral("Error"), mtInformation, Btn(mbOK));
    ProcessNextSource();
}

void TConversionDriver::RealButton5Click()
{
    if (!IsBusy()) {
        ShowMessageDialog(QStringLiteral("NO running extracting process!"), QStringLiteral("Information"), mtInformation,
                          Btn(mbOK));
        return;
    }
    if (ShowMessageBox(QStringLiteral("Are you sure to stop extracting Mp3 files?"), QStringLiteral("Stop Extracting files?"),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!IsBusy()) return;

    try {
        run_.BatchStopped = true;
        Timer2.stop();
        Timer1.stop();
        run_.TotalProcess.SetPosition(0);
        view_.SetProgressPanel(0, QStringLiteral("0%"));
        if (job_.Redirector().Active()) job_.Redirector().Terminate(0);
        run_.DoneDuration = 0;
        if (graph_.IsRunning()) graph_.Stop();
        // The encoder's end notice arrives here; with the batch stopped it does not advance.
        // Its output may be deleted only once it is gone.
        const QDeadlineTimer deadline(StopWaitMs);
        while (job_.Redirector().Active() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();

        if (run_.CurrentIndex >= 0 && run_.CurrentIndex < sources_.size()) {
            DeleteOwnWav(run_.CurrentIndex);
            // Only what the encoder wrote goes: a file the user let us overwrite
            // stays when the encoder had not touched it yet.
            if (run_.EncodePhase && !job_.Redirector().Active()) job_.DeleteLeftOutput();
        }
    } catch (const std::exception&) {
        // Whatever failed, the batch is over.
    }
    run_.CurrentIndex = -1;
    view_.SetRemainingTime(QString());
    view_.SetCurrentFileName(QString());
    Q_EMIT BatchEnded(true);
}

void TConversionDriver::ReportIncompleteDecoding(const TSourceEntry& entry) const
{
    if (run_.DecodedDuration < 0) return;
    TDecodedLengths lengths;
    lengths.Decoded = run_.DecodedDuration;
    // The sound track's own length where the header declares one: the probe gives
    // the film's, or for a damaged AVI only what the demuxer could index.
    lengths.Track = DeclaredAudioDuration(entry.SourcePath);
    lengths.Source = entry.Duration;
    qCDebug(lcCompleteness, "%s: decoded %.3f s of %.3f s probed, %.3f s declared", qUtf8Printable(entry.SourcePath),
            lengths.Decoded / 1e7, lengths.Source / 1e7, lengths.Track / 1e7);
    // The MP3 stays, with what could be decoded; the source does not count as converted.
    const QString text = IncompleteDecodingText(lengths);
    if (!text.isEmpty() && job_.LastRunSucceeded())
        ShowMessageDialog(text, QStringLiteral("Error"), mtError, Btn(mbOK));
}

void TConversionDriver::ResetDisplay()
{
    run_.TotalProcess.SetPosition(0);
    view_.SetProgressPanel(0, QStringLiteral("0%"));
    view_.SetRemainingTime(QString());
    view_.SetCurrentFileName(QString());
}

void TConversionDriver::DeleteOwnWav(int index) const
{
    DeleteOwnTemporaryWav(sources_.at(index)->WavPath);
}
