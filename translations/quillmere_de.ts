<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>InputFileTypes</name>
    <message>
        <source>All supported Files</source>
        <translation>Alle unterstützten Dateien</translation>
    </message>
    <message>
        <source>Windows Media Files</source>
        <translation>Windows-Media-Dateien</translation>
    </message>
    <message>
        <source>AVI Files</source>
        <translation>AVI-Dateien</translation>
    </message>
    <message>
        <source>Real Video or Audio</source>
        <translation>Real Video oder Audio</translation>
    </message>
    <message>
        <source>Mpeg Files</source>
        <translation>MPEG-Dateien</translation>
    </message>
    <message>
        <source>MP4, M4A, M4V, MOV and 3GP Files</source>
        <translation>MP4-, M4A-, M4V-, MOV- und 3GP-Dateien</translation>
    </message>
    <message>
        <source>Matroska and WebM Files</source>
        <translation>Matroska- und WebM-Dateien</translation>
    </message>
    <message>
        <source>Flash Video Files</source>
        <translation>Flash-Video-Dateien</translation>
    </message>
    <message>
        <source>Ogg and Opus Files</source>
        <translation>Ogg- und Opus-Dateien</translation>
    </message>
    <message>
        <source>FLAC Files</source>
        <translation>FLAC-Dateien</translation>
    </message>
    <message>
        <source>MP3 Files</source>
        <translation>MP3-Dateien</translation>
    </message>
    <message>
        <source>AAC Files</source>
        <translation>AAC-Dateien</translation>
    </message>
    <message>
        <source>AC-3 Files</source>
        <translation>AC-3-Dateien</translation>
    </message>
    <message>
        <source>ASF Files</source>
        <translation>ASF-Dateien</translation>
    </message>
    <message>
        <source>MPEG Transport Streams</source>
        <translation>MPEG-Transportströme</translation>
    </message>
    <message>
        <source>DVD Video Objects</source>
        <translation>DVD-Video-Objekte</translation>
    </message>
    <message>
        <source>Wave files</source>
        <translation>Wave-Dateien</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
</context>
<context>
    <name>TDesktopNotifier</name>
    <message>
        <source>%1 converted</source>
        <translation>%1 umgewandelt</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 skipped</source>
        <translation>%1 übersprungen</translation>
    </message>
    <message>
        <source> (stopped)</source>
        <translation> (angehalten)</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation>Zielordner öffnen</translation>
    </message>
</context>
<context>
    <name>TEngineMessages</name>
    <message>
        <source>File &quot;%1&quot; already exists.<byte value="xd"/>
<byte value="xd"/>
Are you sure you want to overwrite it?</source>
        <translation>Die Datei „%1“ gibt es schon.<byte value="xd"/>
<byte value="xd"/>
Wollen Sie sie wirklich überschreiben?</translation>
    </message>
    <message>
        <source>Overwrite file?</source>
        <translation>Datei überschreiben?</translation>
    </message>
    <message>
        <source>Are you sure to overwrite all existing files?</source>
        <translation>Wollen Sie wirklich alle vorhandenen Dateien überschreiben?</translation>
    </message>
    <message>
        <source>Overwrite files?</source>
        <translation>Dateien überschreiben?</translation>
    </message>
</context>
<context>
    <name>TFailure</name>
    <message>
        <source>File Format unsupported, Please install proper CODEC first![ ({detail})]</source>
        <translation>Dateiformat nicht unterstützt, bitte installieren Sie zuerst den passenden CODEC![ ({detail})]</translation>
    </message>
    <message>
        <source>{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
{detail}</source>
        <translation>{action}: „{path}“.<byte value="xd"/>
<byte value="xd"/>
{detail}</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>nicht gefunden</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; was not found; it was moved or deleted.[ ({detail})]</source>
        <translation>„{path}“ wurde nicht gefunden; die Datei wurde verschoben oder gelöscht.[ ({detail})]</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; is not a regular file (a folder, a pipe or a device).</source>
        <translation>„{path}“ ist keine gewöhnliche Datei (ein Ordner, eine Pipe oder ein Gerät).</translation>
    </message>
    <message>
        <source>name not UTF-8</source>
        <translation>Name nicht UTF-8</translation>
    </message>
    <message>
        <source>the name is not valid UTF-8; Quillmere cannot open it</source>
        <translation>der Name ist kein gültiges UTF-8; Quillmere kann die Datei nicht öffnen</translation>
    </message>
    <message>
        <source>no sources</source>
        <translation>keine Quellen</translation>
    </message>
    <message>
        <source>No files of the types Quillmere converts</source>
        <translation>Keine Dateien der Typen, die Quillmere umwandelt</translation>
    </message>
    <message>
        <source>a WAV file is not a source</source>
        <translation>eine WAV-Datei ist keine Quelle</translation>
    </message>
    <message>
        <source>A WAV file is not a source.</source>
        <translation>Eine WAV-Datei ist keine Quelle.</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>nicht lesbar</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; cannot be read.[ ({detail})]</source>
        <translation>„{path}“ kann nicht gelesen werden.[ ({detail})]</translation>
    </message>
    <message>
        <source>unsupported format</source>
        <translation>Format nicht unterstützt</translation>
    </message>
    <message>
        <source>no audio track</source>
        <translation>keine Tonspur</translation>
    </message>
    <message>
        <source>File doesn&apos;t have audio or audio format unsupported<byte value="xd"/>
, Please install proper CODEC first![ ({detail})]</source>
        <translation>Die Datei hat keinen Ton oder ein nicht unterstütztes Tonformat<byte value="xd"/>
, bitte installieren Sie zuerst den passenden CODEC![ ({detail})]</translation>
    </message>
    <message>
        <source>no audio track {detail}</source>
        <translation>keine Tonspur {detail}</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; has no audio track {detail}.</source>
        <translation>„{path}“ hat keine Tonspur {detail}.</translation>
    </message>
    <message>
        <source>damaged header</source>
        <translation>beschädigter Header</translation>
    </message>
    <message>
        <source>The header of &quot;{path}&quot; is damaged: its sound track has no channels or no sample rate.</source>
        <translation>Der Header von „{path}“ ist beschädigt: Seine Tonspur hat keine Kanäle oder keine Abtastrate.</translation>
    </message>
    <message>
        <source>cut short[: {decoded} of {expected}| after {decoded}]</source>
        <translation>unvollständig[: {decoded} von {expected}| nach {decoded}]</translation>
    </message>
    <message>
        <source>[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; the source may be damaged</source>
        <translation>[nur {decoded} von {expected} konnten dekodiert werden|die Datei endet nach {decoded}]; die Quelle ist vielleicht beschädigt</translation>
    </message>
    <message>
        <source>holds a second file: only the first converted</source>
        <translation>enthält eine zweite Datei: nur die erste umgewandelt</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; holds a second file joined after the end of the first; only the first ({decoded}) was converted.</source>
        <translation>„{path}“ enthält eine zweite, hinter das Ende der ersten angehängte Datei; nur die erste ({decoded}) wurde umgewandelt.</translation>
    </message>
    <message>
        <source>the source changed while it was read</source>
        <translation>die Quelle hat sich beim Lesen geändert</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; changed while it was read (is it still being downloaded or written?); the MP3 holds only what was read.</source>
        <translation>„{path}“ hat sich beim Lesen geändert (wird die Datei noch heruntergeladen oder geschrieben?); die MP3 enthält nur das Gelesene.</translation>
    </message>
    <message>
        <source>no audio for {seconds} s</source>
        <translation>kein Ton für {seconds} s</translation>
    </message>
    <message>
        <source>No audio could be decoded for {seconds} seconds, at {position}[ of {duration}]; the source may be damaged.</source>
        <translation>{seconds} Sekunden lang konnte kein Ton dekodiert werden, bei {position}[ von {duration}]; die Quelle ist vielleicht beschädigt.</translation>
    </message>
    <message>
        <source>could not be looked at: no progress for {seconds} s</source>
        <translation>konnte nicht untersucht werden: {seconds} s ohne Fortschritt</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; could not be looked at: reading it made no progress for {seconds} seconds (a busy machine, a slow disk or a damaged file). Add it again to try once more.</source>
        <translation>„{path}“ konnte nicht untersucht werden: Das Lesen kam {seconds} Sekunden lang nicht voran (ein ausgelasteter Rechner, ein langsamer Datenträger oder eine beschädigte Datei). Fügen Sie die Datei noch einmal hinzu, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>in use by another Quillmere</source>
        <translation>von einem anderen Quillmere belegt</translation>
    </message>
    <message>
        <source>&quot;{path}&quot; is being converted by another Quillmere.</source>
        <translation>„{path}“ wird gerade von einem anderen Quillmere umgewandelt.</translation>
    </message>
    <message>
        <source>its WAV file&apos;s name is taken</source>
        <translation>der Name ihrer WAV-Datei ist belegt</translation>
    </message>
    <message>
        <source>Unknow Error!</source>
        <translation>Unbekannter Fehler!</translation>
    </message>
    <message>
        <source>{path} 占用中！</source>
        <translation>{path} ist belegt!</translation>
    </message>
    <message>
        <source>would replace its source</source>
        <translation>würde ihre Quelle ersetzen</translation>
    </message>
    <message>
        <source>Input file and output file must be different!<byte value="xd"/>
<byte value="xd"/>
Please correct this for &quot;{path}&quot;.</source>
        <translation>Eingabe- und Ausgabedatei müssen verschieden sein!<byte value="xd"/>
<byte value="xd"/>
Bitte korrigieren Sie das für „{path}“.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>GStreamer element missing[: {detail}]</source>
        <translation>GStreamer-Element fehlt[: {detail}]</translation>
    </message>
    <message>
        <source>[Please install {package}!|Please update your GStreamer plugins!][ ({detail})]</source>
        <translation>[Bitte installieren Sie {package}!|Bitte aktualisieren Sie Ihre GStreamer-Plugins!][ ({detail})]</translation>
    </message>
    <message>
        <source>WAV writer missing[: {detail}]</source>
        <translation>WAV-Schreiber fehlt[: {detail}]</translation>
    </message>
    <message>
        <source>System file corrupted, Please reinstall [{package}|Quillmere]![ ({detail})]</source>
        <translation>Systemdatei beschädigt, bitte installieren Sie [{package}|Quillmere] neu![ ({detail})]</translation>
    </message>
    <message>
        <source>path too long</source>
        <translation>Pfad zu lang</translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
{detail}|The path &quot;{path}&quot; is too long.]</source>
        <translation>[{action}: „{path}“.<byte value="xd"/>
<byte value="xd"/>
{detail}|Der Pfad „{path}“ ist zu lang.]</translation>
    </message>
    <message>
        <source>folder not writable</source>
        <translation>Ordner nicht beschreibbar</translation>
    </message>
    <message>
        <source>disk full</source>
        <translation>Datenträger voll</translation>
    </message>
    <message>
        <source>out of resources[: {detail}]</source>
        <translation>keine Ressourcen mehr[: {detail}]</translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
]{detail}</source>
        <translation>[{action}: „{path}“.<byte value="xd"/>
<byte value="xd"/>
]{detail}</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>kein Speicher mehr</translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
|Not enough memory to convert &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
]{detail}</source>
        <translation>[{action}: „{path}“.<byte value="xd"/>
<byte value="xd"/>
|Nicht genug Speicher, um „{path}“ umzuwandeln.<byte value="xd"/>
<byte value="xd"/>
]{detail}</translation>
    </message>
    <message>
        <source>file not created[: {detail}]</source>
        <translation>Datei nicht angelegt[: {detail}]</translation>
    </message>
    <message>
        <source>file not written[: {detail}]</source>
        <translation>Datei nicht geschrieben[: {detail}]</translation>
    </message>
    <message>
        <source>encoder not found</source>
        <translation>Encoder nicht gefunden</translation>
    </message>
    <message>
        <source>The file &quot;{path}&quot; couldn&apos;t be found.<byte value="xd"/>
Please specify in the following options dialog the correct location of LAME.</source>
        <translation>Die Datei „{path}“ wurde nicht gefunden.<byte value="xd"/>
Bitte geben Sie im folgenden Optionsdialog den richtigen Ort von LAME an.</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>encoder could not be started</source>
        <translation>Encoder konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>{detail}</source>
        <translation>{detail}</translation>
    </message>
    <message>
        <source>Quillmere</source>
        <translation>Quillmere</translation>
    </message>
    <message>
        <source>encoder failed[: {detail}| with exit code {code}]</source>
        <translation>Encoder fehlgeschlagen[: {detail}| mit Exit-Code {code}]</translation>
    </message>
    <message>
        <source>[{detail}|The encoder ended with exit code {code}.]</source>
        <translation>[{detail}|Der Encoder endete mit Exit-Code {code}.]</translation>
    </message>
    <message>
        <source>encoder ended by {detail}</source>
        <translation>Encoder beendet durch {detail}</translation>
    </message>
    <message>
        <source>The encoder was ended by signal {code} ({detail}).</source>
        <translation>Der Encoder wurde durch Signal {code} ({detail}) beendet.</translation>
    </message>
    <message>
        <source>encoder wrote nothing</source>
        <translation>Encoder schrieb nichts</translation>
    </message>
    <message>
        <source>The encoder ended without writing &quot;{path}&quot;.</source>
        <translation>Der Encoder endete, ohne „{path}“ zu schreiben.</translation>
    </message>
    <message>
        <source>encoder output unreadable</source>
        <translation>Encoder-Ausgabe nicht lesbar</translation>
    </message>
    <message>
        <source>tags not written</source>
        <translation>Tags nicht geschrieben</translation>
    </message>
    <message>
        <source>The tags of &quot;{path}&quot; could not be written.[ ({detail})]</source>
        <translation>Die Tags von „{path}“ konnten nicht geschrieben werden.[ ({detail})]</translation>
    </message>
    <message>
        <source>nothing to encode</source>
        <translation>nichts zu kodieren</translation>
    </message>
    <message>
        <source>There are no files to encode!</source>
        <translation>Es gibt keine Dateien zum Kodieren!</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>The conversion was stopped.</source>
        <translation>Die Umwandlung wurde angehalten.</translation>
    </message>
    <message>
        <source>unknown error[: {detail}]</source>
        <translation>unbekannter Fehler[: {detail}]</translation>
    </message>
    <message>
        <source>Unknow Error![ ({detail})]</source>
        <translation>Unbekannter Fehler![ ({detail})]</translation>
    </message>
    <message>
        <source>Cannot create</source>
        <translation>Anlegen nicht möglich</translation>
    </message>
    <message>
        <source>Cannot write</source>
        <translation>Schreiben nicht möglich</translation>
    </message>
    <message>
        <source>Could not encode &quot;%1&quot;.<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>„%1“ konnte nicht kodiert werden.<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>The File format is unsupported by your system!<byte value="xd"/>
 Please make sure you can play it back.</source>
        <translation>Das Dateiformat wird von Ihrem System nicht unterstützt!<byte value="xd"/>
 Bitte stellen Sie sicher, dass Sie die Datei abspielen können.</translation>
    </message>
    <message>
        <source>cut short; missing chapters: {detail}</source>
        <translation>unvollständig; fehlende Kapitel: {detail}</translation>
    </message>
    <message>
        <source>[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; missing chapters: {detail}; the source may be damaged</source>
        <translation>[nur {decoded} von {expected} konnten dekodiert werden|die Datei endet nach {decoded}]; fehlende Kapitel: {detail}; die Quelle ist vielleicht beschädigt</translation>
    </message>
</context>
<context>
    <name>TMainWindow</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Current Working File</source>
        <translation>Aktuelle Datei</translation>
    </message>
    <message>
        <source>Audio Track</source>
        <translation>Tonspur</translation>
    </message>
    <message>
        <source>&amp;Add Files</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove </source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Go</source>
        <translation>&amp;Los</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Clear List</source>
        <translation>Liste lee&amp;ren</translation>
    </message>
    <message>
        <source>Time Remaining:</source>
        <translation>Restzeit:</translation>
    </message>
    <message>
        <source>&amp;Encode</source>
        <translation>&amp;Umwandeln</translation>
    </message>
    <message>
        <source>Remove all entries from the list</source>
        <translation>Alle Einträge aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Add files to the list</source>
        <translation>Dateien zur Liste hinzufügen</translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation>Die gewählten Dateien aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Convert every file in the list</source>
        <translation>Alle Dateien der Liste umwandeln</translation>
    </message>
    <message>
        <source>Stop converting</source>
        <translation>Umwandlung anhalten</translation>
    </message>
    <message>
        <source>Encoder options</source>
        <translation>Encoder-Optionen</translation>
    </message>
    <message>
        <source>Open the manual</source>
        <translation>Handbuch öffnen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Open containing &amp;folder</source>
        <translation>Enthaltenden &amp;Ordner öffnen</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Cannot find &quot;%1&quot;.<byte value="xd"/>
<byte value="xd"/>
Please re-install Quillmere and try again.</source>
        <translation>„%1“ wurde nicht gefunden.<byte value="xd"/>
<byte value="xd"/>
Bitte installieren Sie Quillmere neu und versuchen Sie es noch einmal.</translation>
    </message>
    <message>
        <source>%1 MP3 file(s) in the folder were left out: each is the MP3 its own conversion would write (converted before).</source>
        <translation>%1 MP3-Datei(en) im Ordner wurden ausgelassen: Jede ist die MP3, die ihre eigene Umwandlung schreiben würde (bereits umgewandelt).</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Adding %1 of %2 files...</source>
        <translation>Füge %1 von %2 Dateien hinzu …</translation>
    </message>
    <message>
        <source>Extracting Process is already running!</source>
        <translation>Die Umwandlung läuft bereits!</translation>
    </message>
    <message>
        <source>NO running extracting process!</source>
        <translation>Es läuft KEINE Umwandlung!</translation>
    </message>
    <message>
        <source>Are you sure to stop extracting Mp3 files?</source>
        <translation>Wollen Sie die Umwandlung in MP3-Dateien wirklich anhalten?</translation>
    </message>
    <message>
        <source>Stop Extracting files?</source>
        <translation>Umwandlung anhalten?</translation>
    </message>
    <message>
        <source>All works have been done!</source>
        <translation>Alle Arbeiten sind erledigt!</translation>
    </message>
    <message>
        <source>Congratulation</source>
        <translation>Glückwunsch</translation>
    </message>
    <message>
        <source>Converted: %1<byte value="xd"/>
Failed: %2<byte value="xd"/>
Skipped (MP3 kept): %3</source>
        <translation>Umgewandelt: %1<byte value="xd"/>
Fehlgeschlagen: %2<byte value="xd"/>
Übersprungen (MP3 behalten): %3</translation>
    </message>
    <message>
        <source><byte value="xd"/>
<byte value="xd"/>
Failed files:<byte value="xd"/>
</source>
        <translation><byte value="xd"/>
<byte value="xd"/>
Fehlgeschlagene Dateien:<byte value="xd"/>
</translation>
    </message>
    <message>
        <source><byte value="xd"/>
and %1 more</source>
        <translation><byte value="xd"/>
und %1 weitere</translation>
    </message>
    <message>
        <source>Remove all files from the list?</source>
        <translation>Alle Dateien aus der Liste entfernen?</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>No program here opens the manual. You can read it in a web browser:

%1</source>
        <translation>Kein Programm hier öffnet das Handbuch. Sie können es in einem Webbrowser lesen:

%1</translation>
    </message>
    <message>
        <source>The manual is not installed. It belongs here:

%1</source>
        <translation>Das Handbuch ist nicht installiert. Es gehört hierhin:

%1</translation>
    </message>
    <message>
        <source>Please Stop the extract process first!</source>
        <translation>Bitte halten Sie zuerst die Umwandlung an!</translation>
    </message>
    <message>
        <source>Source files</source>
        <translation>Quelldateien</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Time Remaining: %1</source>
        <translation>Restzeit: %1</translation>
    </message>
</context>
<context>
    <name>TMessageDialog</name>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>A&amp;bbrechen</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorieren</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Alle</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>N&amp;ein für alle</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Ja für &amp;alle</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
</context>
<context>
    <name>TOptionsDialog</name>
    <message>
        <source>Mp3 Encoder Options</source>
        <translation>MP3-Encoder-Optionen</translation>
    </message>
    <message>
        <source>Encoder Setting</source>
        <translation>Encoder-Einstellung</translation>
    </message>
    <message>
        <source>For Advanced user only</source>
        <translation>Nur für erfahrene Benutzer</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation>&amp;Erweitert</translation>
    </message>
    <message>
        <source>&amp;VBR</source>
        <translation>&amp;VBR</translation>
    </message>
    <message>
        <source>&amp;Expert</source>
        <translation>E&amp;xperte</translation>
    </message>
    <message>
        <source>Audio &amp;Processing</source>
        <translation>Audio&amp;bearbeitung</translation>
    </message>
    <message>
        <source>&amp;Bitrate</source>
        <translation>&amp;Bitrate</translation>
    </message>
    <message>
        <source>poor quality</source>
        <translation>geringe Qualität</translation>
    </message>
    <message>
        <source>good quality</source>
        <translation>gute Qualität</translation>
    </message>
    <message>
        <source>small file</source>
        <translation>kleine Datei</translation>
    </message>
    <message>
        <source>big file</source>
        <translation>große Datei</translation>
    </message>
    <message>
        <source>&amp;Mode</source>
        <translation>&amp;Modus</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>Joint Stereo</source>
        <translation>Joint Stereo</translation>
    </message>
    <message>
        <source>Forced Joint Stereo</source>
        <translation>Erzwungenes Joint Stereo</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Thread Priority</source>
        <translation>Thread-Priorität</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Leerlauf</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation>Echtzeit</translation>
    </message>
    <message>
        <source>Ou&amp;tput directory</source>
        <translation>&amp;Zielordner</translation>
    </message>
    <message>
        <source>Same as &amp;input directory</source>
        <translation>Wie der &amp;Quellordner</translation>
    </message>
    <message>
        <source>&amp;use below:</source>
        <translation>&amp;folgenden verwenden:</translation>
    </message>
    <message>
        <source>if you leave this field empty, <byte value="xd"/>
the output file will be created in the <byte value="xd"/>
folder of the source file</source>
        <translation>Bleibt dieses Feld leer, <byte value="xd"/>
wird die Ausgabedatei im Ordner <byte value="xd"/>
der Quelldatei angelegt</translation>
    </message>
    <message>
        <source>Report failures in the list and go on</source>
        <translation>Fehler in der Liste melden und weitermachen</translation>
    </message>
    <message>
        <source>A file that cannot be converted is marked in the list<byte value="xd"/>
and named at the end, without stopping the batch.</source>
        <translation>Eine Datei, die sich nicht umwandeln lässt, wird in der Liste markiert<byte value="xd"/>
und am Ende genannt, ohne die Stapelverarbeitung anzuhalten.</translation>
    </message>
    <message>
        <source>Opti&amp;mization</source>
        <translation>Opti&amp;mierung</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Simultaneous files</source>
        <translation>Gleichzeitige Dateien</translation>
    </message>
    <message>
        <source>one per core</source>
        <translation>eine pro Kern</translation>
    </message>
    <message>
        <source>How many files are converted at once.</source>
        <translation>Wie viele Dateien gleichzeitig umgewandelt werden.</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>&amp;Include CRC-Checksums</source>
        <translation>CRC-Prüfsummen &amp;einfügen</translation>
    </message>
    <message>
        <source>Turns on CRC error protection, however, it takes <byte value="xd"/>
16 bits per frame that would otherwise be used for encoding.</source>
        <translation>Schaltet den CRC-Fehlerschutz ein; er belegt jedoch <byte value="xd"/>
16 Bit pro Frame, die sonst für die Kodierung genutzt würden.</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Kennzeichen</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopie</translation>
    </message>
    <message>
        <source>mark the encoded file as a copy</source>
        <translation>die kodierte Datei als Kopie kennzeichnen</translation>
    </message>
    <message>
        <source>Copy&amp;right</source>
        <translation>&amp;Urheberrecht</translation>
    </message>
    <message>
        <source>mark the encoded file as copyrighted</source>
        <translation>die kodierte Datei als urheberrechtlich geschützt kennzeichnen</translation>
    </message>
    <message>
        <source>Copy &amp;tags from the source</source>
        <translation>&amp;Tags der Quelle übernehmen</translation>
    </message>
    <message>
        <source>Title, artist, album and the rest go into the MP3;<byte value="xd"/>
tags set in the custom options win.</source>
        <translation>Titel, Interpret, Album und der Rest kommen in die MP3;<byte value="xd"/>
Tags aus den eigenen Optionen haben Vorrang.</translation>
    </message>
    <message>
        <source>E&amp;nable Variable Bitrate (VBR)</source>
        <translation>Variable Bitrate (VBR) &amp;einschalten</translation>
    </message>
    <message>
        <source>The &quot;normal&quot; Bitrate on the &quot;General&quot; tab<byte value="xd"/>
specifies the minimum bitrate to be used for VBR.<byte value="xd"/>
However, during silence, the smallest frame size <byte value="xd"/>
available will be used.</source>
        <translation>Die „normale“ Bitrate auf der Seite „Allgemein“<byte value="xd"/>
gibt die kleinste Bitrate für VBR an.<byte value="xd"/>
In Stille wird jedoch die kleinste verfügbare <byte value="xd"/>
Frame-Größe verwendet.</translation>
    </message>
    <message>
        <source>&amp;Maximum VBR Bitrate</source>
        <translation>&amp;Höchste VBR-Bitrate</translation>
    </message>
    <message>
        <source>The &quot;normal&quot; bitrate on the &quot;General&quot; tab specifies the minimum bitrate to be used for VBR. However, during silence, the smallest frame size available will be used.</source>
        <translation>Die „normale“ Bitrate auf der Seite „Allgemein“ gibt die kleinste Bitrate für VBR an. In Stille wird jedoch die kleinste verfügbare Frame-Größe verwendet.</translation>
    </message>
    <message>
        <source>D&amp;isable writing of the VBR Tag</source>
        <translation>VBR-Tag n&amp;icht schreiben</translation>
    </message>
    <message>
        <source>This tag in embedded in frame 0 of the MP3 file. <byte value="xd"/>
It lets VBR aware players correctly seek and <byte value="xd"/>
compute playing times of VBR files.</source>
        <translation>Dieses Tag steht in Frame 0 der MP3-Datei. <byte value="xd"/>
Mit ihm können VBR-fähige Player richtig springen und <byte value="xd"/>
die Spieldauer von VBR-Dateien berechnen.</translation>
    </message>
    <message>
        <source>strictly en&amp;force minimum bitrate</source>
        <translation>Mindestbitrate streng ein&amp;halten</translation>
    </message>
    <message>
        <source>Without this option, the minimum bitrate <byte value="xd"/>
will be ignored for passages of analog silence.</source>
        <translation>Ohne diese Option wird die Mindestbitrate <byte value="xd"/>
in Passagen analoger Stille nicht beachtet.</translation>
    </message>
    <message>
        <source>&amp;use ABR instead of VBR</source>
        <translation>ABR statt VBR &amp;verwenden</translation>
    </message>
    <message>
        <source>uses average bitrate encoding (aka Safe VBR)<byte value="xd"/>
turns on encoding with a targeted average bitrate of n kbits, <byte value="xd"/>
allowing to use frames of different sizes</source>
        <translation>verwendet Kodierung mit mittlerer Bitrate (auch Safe VBR)<byte value="xd"/>
schaltet die Kodierung mit einer mittleren Ziel-Bitrate von n kbit ein, <byte value="xd"/>
mit Frames verschiedener Größe</translation>
    </message>
    <message>
        <source>&amp;Target bitrate for ABR:</source>
        <translation>&amp;Ziel-Bitrate für ABR:</translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation>&amp;Qualität</translation>
    </message>
    <message>
        <source>default=4<byte value="xd"/>
0=highest quality</source>
        <translation>Standard=4<byte value="xd"/>
0=höchste Qualität</translation>
    </message>
    <message>
        <source>allo&amp;w block types to differ between channels</source>
        <translation>verschiedene Blocktypen je Kanal &amp;zulassen</translation>
    </message>
    <message>
        <source>Allows the left and right channels to use different block types.<byte value="xd"/>
Normally this is not allowed, only because the FhG encoder does<byte value="xd"/>
not seem to allow it either.</source>
        <translation>Erlaubt dem linken und rechten Kanal verschiedene Blocktypen.<byte value="xd"/>
Normalerweise ist das nicht erlaubt, nur weil der FhG-Encoder<byte value="xd"/>
es anscheinend auch nicht erlaubt.</translation>
    </message>
    <message>
        <source>disable all &amp;filtering</source>
        <translation>alle &amp;Filter abschalten</translation>
    </message>
    <message>
        <source>Without, LAME will automatically apply various types of lowpass<byte value="xd"/>
filters.  This is because the high frequency coefficients can take up<byte value="xd"/>
a lot of bits that would be better used for lower, more important<byte value="xd"/>
frequencies.</source>
        <translation>Ohne diese Option wendet LAME selbst verschiedene Tiefpass-<byte value="xd"/>
filter an.  Denn die Koeffizienten hoher Frequenzen können viele<byte value="xd"/>
Bits belegen, die für tiefere, wichtigere Frequenzen besser<byte value="xd"/>
genutzt wären.</translation>
    </message>
    <message>
        <source>disable bit &amp;reservoir</source>
        <translation>Bit-&amp;Reservoir abschalten</translation>
    </message>
    <message>
        <source>disable short &amp;blocks</source>
        <translation>kurze &amp;Blöcke abschalten</translation>
    </message>
    <message>
        <source>Encode all frames using long blocks</source>
        <translation>Alle Frames mit langen Blöcken kodieren</translation>
    </message>
    <message>
        <source>compl&amp;y as much as possible to ISO MPEG spec</source>
        <translation>ISO-MPEG-Norm so weit wie möglich &amp;einhalten</translation>
    </message>
    <message>
        <source>With this option, LAME will enforce the 7680 bit limitation on<byte value="xd"/>
total frame size.  This results in many wasted bits for<byte value="xd"/>
high bitrate encodings.</source>
        <translation>Mit dieser Option hält LAME die Grenze von 7680 Bit für die<byte value="xd"/>
gesamte Frame-Größe ein.  Das verschwendet bei hohen<byte value="xd"/>
Bitraten viele Bits.</translation>
    </message>
    <message>
        <source>AT&amp;H control:</source>
        <translation>AT&amp;H-Steuerung:</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>only</source>
        <translation>nur</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>only for short blocks</source>
        <translation>nur für kurze Blöcke</translation>
    </message>
    <message>
        <source>only: This option causes LAME to ignore the output of the psy-model and<byte value="xd"/>
only use masking from the ATH.  Might be useful at very high bitrates<byte value="xd"/>
or for testing the ATH.<byte value="xd"/>
<byte value="xd"/>
no: disable ATH</source>
        <translation>nur: Mit dieser Option übergeht LAME die Ausgabe des Psychoakustik-Modells<byte value="xd"/>
und maskiert nur mit der ATH.  Nützlich bei sehr hohen Bitraten<byte value="xd"/>
oder zum Testen der ATH.<byte value="xd"/>
<byte value="xd"/>
aus: ATH abschalten</translation>
    </message>
    <message>
        <source>&amp;q level:</source>
        <translation>&amp;q-Stufe:</translation>
    </message>
    <message>
        <source>&amp;Custom options:</source>
        <translation>&amp;Eigene Optionen:</translation>
    </message>
    <message>
        <source>Only &amp;use custom options</source>
        <translation>&amp;Nur eigene Optionen verwenden</translation>
    </message>
    <message>
        <source>Output sampling &amp;frequency</source>
        <translation>Ausgabe-Abtast&amp;frequenz</translation>
    </message>
    <message>
        <source>Resample the input to the specified frequency. <byte value="xd"/>
If not specified, LAME will automatically resample the input <byte value="xd"/>
when using high compression ratios.</source>
        <translation>Die Eingabe auf die angegebene Frequenz umrechnen. <byte value="xd"/>
Ohne Angabe rechnet LAME die Eingabe bei hoher <byte value="xd"/>
Kompression selbst um.</translation>
    </message>
    <message>
        <source>&amp;Highpass filter</source>
        <translation>&amp;Hochpassfilter</translation>
    </message>
    <message>
        <source>Highpass filtering frequency (in kHz):</source>
        <translation>Hochpass-Grenzfrequenz (in kHz):</translation>
    </message>
    <message>
        <source>Frequencies below the specified one will be cutoff</source>
        <translation>Frequenzen unterhalb der angegebenen werden abgeschnitten</translation>
    </message>
    <message>
        <source>Width of Highpass filter (in kHz):</source>
        <translation>Breite des Hochpassfilters (in kHz):</translation>
    </message>
    <message>
        <source>The default value is 15% of highpass frequency.</source>
        <translation>Der Standardwert ist 15 % der Hochpassfrequenz.</translation>
    </message>
    <message>
        <source>&amp;Lowpass filter</source>
        <translation>&amp;Tiefpassfilter</translation>
    </message>
    <message>
        <source>Lowpass filtering frequency (in kHz):</source>
        <translation>Tiefpass-Grenzfrequenz (in kHz):</translation>
    </message>
    <message>
        <source>Frequencies above the specified one will be cutoff</source>
        <translation>Frequenzen oberhalb der angegebenen werden abgeschnitten</translation>
    </message>
    <message>
        <source>Width of Lowpass filter (in kHz):</source>
        <translation>Breite des Tiefpassfilters (in kHz):</translation>
    </message>
    <message>
        <source>The default value is 15% of lowpass frequency.</source>
        <translation>Der Standardwert ist 15 % der Tiefpassfrequenz.</translation>
    </message>
    <message>
        <source>Lame &amp;Options:</source>
        <translation>Lame-&amp;Optionen:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>Invalid value</source>
        <translation>Ungültiger Wert</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Current bitrate: %1 kbit</source>
        <translation>Aktuelle Bitrate: %1 kbit</translation>
    </message>
    <message>
        <source>Sorry, but &quot;%1&quot; is not a valid value here!<byte value="xd"/>
<byte value="xd"/>
Try something like &quot;%2&quot; instead!</source>
        <translation>„%1“ ist hier leider kein gültiger Wert!<byte value="xd"/>
<byte value="xd"/>
Versuchen Sie stattdessen etwas wie „%2“!</translation>
    </message>
    <message>
        <source>&amp;Normalize loudness</source>
        <translation>Lautheit &amp;normalisieren</translation>
    </message>
    <message>
        <source>Scales the sound to -18 LUFS, its true peak at most -1 dBTP,<byte value="xd"/>
for players that ignore ReplayGain tags.</source>
        <translation>Bringt den Klang auf -18 LUFS, den True Peak auf höchstens -1 dBTP,<byte value="xd"/>
für Player, die ReplayGain-Tags nicht beachten.</translation>
    </message>
    <message>
        <source>One MP3 per c&amp;hapter</source>
        <translation>Eine MP3 je Ka&amp;pitel</translation>
    </message>
    <message>
        <source>A source with chapters becomes one MP3 per chapter,<byte value="xd"/>
in a folder named after the source.</source>
        <translation>Eine Quelle mit Kapiteln wird zu einer MP3 je Kapitel,<byte value="xd"/>
in einem Ordner mit dem Namen der Quelle.</translation>
    </message>
</context>
<context>
    <name>TSourceListModel</name>
    <message>
        <source>... and %1 more</source>
        <translation>… und %1 weitere</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Geändert am</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Audio Track</source>
        <translation>Tonspur</translation>
    </message>
    <message>
        <source>Can&apos;t add or delete file during extracting process!</source>
        <translation>Während der Umwandlung können keine Dateien hinzugefügt oder entfernt werden!</translation>
    </message>
    <message>
        <source>Sorry</source>
        <translation>Entschuldigung</translation>
    </message>
    <message>
        <source>The File format of these %1 files is unsupported by your system!<byte value="xd"/>
 Please make sure you can play them back.<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Das Dateiformat dieser %1 Dateien wird von Ihrem System nicht unterstützt!<byte value="xd"/>
 Bitte stellen Sie sicher, dass Sie sie abspielen können.<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>This file could not be added:<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Diese Datei konnte nicht hinzugefügt werden:<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>These %1 files could not be added:<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Diese %1 Dateien konnten nicht hinzugefügt werden:<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Unsupported Media Type</source>
        <translation>Nicht unterstützter Medientyp</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>converted</source>
        <translation>umgewandelt</translation>
    </message>
    <message>
        <source>converted as </source>
        <translation>umgewandelt als </translation>
    </message>
    <message>
        <source>skipped: </source>
        <translation>übersprungen: </translation>
    </message>
    <message>
        <source>skipped (MP3 kept)</source>
        <translation>übersprungen (MP3 behalten)</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>failed: </source>
        <translation>fehlgeschlagen: </translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>extracting %1%</source>
        <translation>extrahiere %1%</translation>
    </message>
    <message>
        <source>encoding %1%</source>
        <translation>kodiere %1%</translation>
    </message>
    <message>
        <source>converted: %1 chapters</source>
        <translation>umgewandelt: %1 Kapitel</translation>
    </message>
</context>
</TS>
