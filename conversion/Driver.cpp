#include "conversion/Driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include "encode/EncodeJob.h"
#include "extract/ExtractionGraph.h"
#include "extract/WavWriter.h"
#include "settings/globals.h"
#include "core/Clock.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"
#include "core/ProgressView.h"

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

void TConversionDriver::StartBatch()
{
    if (IsBusy()) {
        ShowMessageDialog(QStringLiteral("Extracting Process is already running!"), QStringLiteral("Information"),
                          mtInformation, Btn(mbOK));
        return;
    }
    if (sources_.isEmpty()) return;
    // A batch that halted kept its WAV file; it stays as a leftover the build removes.
    wav_.Close();
    job_.OverwriteAll = false;
    job_.ForgetBatchOutputs();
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
    TakeWavFromGraph();

    if (run_.CurrentIndex >= 0 && run_.CurrentIndex < sources_.size()) {
        if (run_.EncodePhase) {
            EncodeExtractedWave(wav_.Path(), sources_.at(run_.CurrentIndex)->WavPath);
            return;
        }
        wav_.Discard();
        Q_EMIT SourceEnded(run_.CurrentIndex);
    }

    ++run_.CurrentIndex;
    if (run_.CurrentIndex < sources_.size()) {
        if (run_.CurrentIndex > 0) run_.DoneDuration += sources_.at(run_.CurrentIndex - 1)->Duration;
        const TSourceEntry& entry = *sources_.at(run_.CurrentIndex);
        view_.SetCurrentFileName(entry.SourcePath);
        run_.SourceStartTime = Now();
        // Where the WAV file goes when the source's folder cannot take it.
        const QString sourceFolder = QFileInfo(entry.WavPath).absolutePath() + QLatin1Char('/');
        QStringList fallbackFolders;
        if (const QString output = job_.OutputFolderFor(sourceFolder); output != sourceFolder) fallbackFolders << output;
        fallbackFolders << WavCacheFolder() << QDir::tempPath();
        TBuildResult built;
        built.ErrorText = UnknownErrorText();
        try {
            built = graph_.Build(entry, fallbackFolders);
        } catch (const std::exception&) {
            built.Ok = false;
        }
        if (!built.Ok) {
            run_.EncodePhase = !run_.EncodePhase;
            ShowMessageDialog(built.ErrorText, QStringLiteral("Error"), mtInformation, Btn(mbOK));
            ProcessNextSource();
            return;
        }
        run_.CurrentDuration = built.Duration;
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

void TConversionDriver::EncodeExtractedWave(const QString& wavPath, const QString& namedAfter)
{
    BeginBusy();
    job_.ClearEncodeList();
    // The list file and the last folder are records nothing reads back: a program
    // folder or settings file that cannot be written must not stop the batch.
    try {
        job_.AddToEncodeList(wavPath, true, namedAfter);
    } catch (const Exception& e) {
        Q_EMIT RecordNotSaved(e.Message());
    }
    Globals.LastOpenDir = QFileInfo(wavPath).absolutePath() + QLatin1Char('/');
    try {
        WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), Globals.LastOpenDir);
    } catch (const Exception& e) {
        Q_EMIT RecordNotSaved(e.Message());
    }
    EndBusy();
    try {
        job_.EncodeListed();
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

void TConversionDriver::RequestStop()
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
        TakeWavFromGraph();
        // The encoder's end notice arrives here; with the batch stopped it does not advance.
        // Its output may be deleted only once it is gone.
        const QDeadlineTimer deadline(StopWaitMs);
        while (job_.Redirector().Active() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();

        if (run_.CurrentIndex >= 0 && run_.CurrentIndex < sources_.size()) {
            wav_.Discard();
            // Only what the encoder wrote goes; the MP3 it was meant to replace stays.
            if (run_.EncodePhase && !job_.Redirector().Active()) job_.DiscardPartialOutput();
        }
    } catch (const std::exception&) {
        // Whatever failed, the batch is over.
    }
    run_.CurrentIndex = -1;
    view_.SetRemainingTime(QString());
    view_.SetCurrentFileName(QString());
    Q_EMIT BatchEnded(true);
}

void TConversionDriver::ResetDisplay()
{
    run_.TotalProcess.SetPosition(0);
    view_.SetProgressPanel(0, QStringLiteral("0%"));
    view_.SetRemainingTime(QString());
    view_.SetCurrentFileName(QString());
}

void TConversionDriver::TakeWavFromGraph()
{
    TOwnWavFile finished = graph_.TakeWavFile();
    if (finished.IsOpen()) wav_ = std::move(finished);
}
