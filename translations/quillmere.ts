<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>InputFileTypes</name>
    <message>
        <source>All supported Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Windows Media Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AVI Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Real Video or Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mpeg Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MP4, M4A, M4V, MOV and 3GP Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matroska and WebM Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flash Video Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ogg and Opus Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FLAC Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MP3 Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AAC Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AC-3 Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ASF Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MPEG Transport Streams</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DVD Video Objects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDesktopNotifier</name>
    <message>
        <source>%1 converted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (stopped)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TEngineMessages</name>
    <message>
        <source>File &quot;%1&quot; already exists.<byte value="xd"/>
<byte value="xd"/>
Are you sure you want to overwrite it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overwrite file?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to overwrite all existing files?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overwrite files?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFailure</name>
    <message>
        <source>File Format unsupported, Please install proper CODEC first![ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
{detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; was not found; it was moved or deleted.[ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; is not a regular file (a folder, a pipe or a device).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name not UTF-8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the name is not valid UTF-8; Quillmere cannot open it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No files of the types Quillmere converts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a WAV file is not a source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A WAV file is not a source.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; cannot be read.[ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unsupported format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no audio track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File doesn&apos;t have audio or audio format unsupported<byte value="xd"/>
, Please install proper CODEC first![ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no audio track {detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; has no audio track {detail}.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>damaged header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The header of &quot;{path}&quot; is damaged: its sound track has no channels or no sample rate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cut short[: {decoded} of {expected}| after {decoded}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; the source may be damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>holds a second file: only the first converted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; holds a second file joined after the end of the first; only the first ({decoded}) was converted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the source changed while it was read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; changed while it was read (is it still being downloaded or written?); the MP3 holds only what was read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no audio for {seconds} s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio could be decoded for {seconds} seconds, at {position}[ of {duration}]; the source may be damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not be looked at: no progress for {seconds} s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; could not be looked at: reading it made no progress for {seconds} seconds (a busy machine, a slow disk or a damaged file). Add it again to try once more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by another Quillmere</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;{path}&quot; is being converted by another Quillmere.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its WAV file&apos;s name is taken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknow Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{path} 占用中！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>would replace its source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input file and output file must be different!<byte value="xd"/>
<byte value="xd"/>
Please correct this for &quot;{path}&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GStreamer element missing[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[Please install {package}!|Please update your GStreamer plugins!][ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV writer missing[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System file corrupted, Please reinstall [{package}|Quillmere]![ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>path too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
{detail}|The path &quot;{path}&quot; is too long.]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>folder not writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disk full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out of resources[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
]{detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[{action} &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
|Not enough memory to convert &quot;{path}&quot;.<byte value="xd"/>
<byte value="xd"/>
]{detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file not created[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file not written[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;{path}&quot; couldn&apos;t be found.<byte value="xd"/>
Please specify in the following options dialog the correct location of LAME.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quillmere</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder failed[: {detail}| with exit code {code}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[{detail}|The encoder ended with exit code {code}.]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder ended by {detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encoder was ended by signal {code} ({detail}).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder wrote nothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encoder ended without writing &quot;{path}&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoder output unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tags not written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The tags of &quot;{path}&quot; could not be written.[ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing to encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no files to encode!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The conversion was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown error[: {detail}]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknow Error![ ({detail})]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not encode &quot;%1&quot;.<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The File format is unsupported by your system!<byte value="xd"/>
 Please make sure you can play it back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cut short; missing chapters: {detail}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; missing chapters: {detail}; the source may be damaged</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainWindow</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Working File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Add Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Remove </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Go</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Remaining:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all entries from the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files to the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert every file in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop converting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encoder options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open containing &amp;folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot find &quot;%1&quot;.<byte value="xd"/>
<byte value="xd"/>
Please re-install Quillmere and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MP3 file(s) in the folder were left out: each is the MP3 its own conversion would write (converted before).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding %1 of %2 files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extracting Process is already running!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NO running extracting process!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to stop extracting Mp3 files?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Extracting files?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All works have been done!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congratulation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Converted: %1<byte value="xd"/>
Failed: %2<byte value="xd"/>
Skipped (MP3 kept): %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source><byte value="xd"/>
<byte value="xd"/>
Failed files:<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source><byte value="xd"/>
and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all files from the list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program here opens the manual. You can read it in a web browser:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The manual is not installed. It belongs here:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please Stop the extract process first!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Remaining: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMessageDialog</name>
    <message>
        <source>&amp;Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TOptionsDialog</name>
    <message>
        <source>Mp3 Encoder Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encoder Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For Advanced user only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;VBR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Expert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio &amp;Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Bitrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>poor quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>good quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>small file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>big file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Joint Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forced Joint Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mono</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thread Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Idle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ou&amp;tput directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as &amp;input directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;use below:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>if you leave this field empty, <byte value="xd"/>
the output file will be created in the <byte value="xd"/>
folder of the source file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report failures in the list and go on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file that cannot be converted is marked in the list<byte value="xd"/>
and named at the end, without stopping the batch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opti&amp;mization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Simultaneous files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>one per core</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How many files are converted at once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Include CRC-Checksums</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turns on CRC error protection, however, it takes <byte value="xd"/>
16 bits per frame that would otherwise be used for encoding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mark the encoded file as a copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy&amp;right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mark the encoded file as copyrighted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy &amp;tags from the source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title, artist, album and the rest go into the MP3;<byte value="xd"/>
tags set in the custom options win.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;nable Variable Bitrate (VBR)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The &quot;normal&quot; Bitrate on the &quot;General&quot; tab<byte value="xd"/>
specifies the minimum bitrate to be used for VBR.<byte value="xd"/>
However, during silence, the smallest frame size <byte value="xd"/>
available will be used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Maximum VBR Bitrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The &quot;normal&quot; bitrate on the &quot;General&quot; tab specifies the minimum bitrate to be used for VBR. However, during silence, the smallest frame size available will be used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>D&amp;isable writing of the VBR Tag</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This tag in embedded in frame 0 of the MP3 file. <byte value="xd"/>
It lets VBR aware players correctly seek and <byte value="xd"/>
compute playing times of VBR files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>strictly en&amp;force minimum bitrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Without this option, the minimum bitrate <byte value="xd"/>
will be ignored for passages of analog silence.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;use ABR instead of VBR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uses average bitrate encoding (aka Safe VBR)<byte value="xd"/>
turns on encoding with a targeted average bitrate of n kbits, <byte value="xd"/>
allowing to use frames of different sizes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Target bitrate for ABR:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>default=4<byte value="xd"/>
0=highest quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>allo&amp;w block types to differ between channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allows the left and right channels to use different block types.<byte value="xd"/>
Normally this is not allowed, only because the FhG encoder does<byte value="xd"/>
not seem to allow it either.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disable all &amp;filtering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Without, LAME will automatically apply various types of lowpass<byte value="xd"/>
filters.  This is because the high frequency coefficients can take up<byte value="xd"/>
a lot of bits that would be better used for lower, more important<byte value="xd"/>
frequencies.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disable bit &amp;reservoir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disable short &amp;blocks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encode all frames using long blocks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>compl&amp;y as much as possible to ISO MPEG spec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With this option, LAME will enforce the 7680 bit limitation on<byte value="xd"/>
total frame size.  This results in many wasted bits for<byte value="xd"/>
high bitrate encodings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AT&amp;H control:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only for short blocks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only: This option causes LAME to ignore the output of the psy-model and<byte value="xd"/>
only use masking from the ATH.  Might be useful at very high bitrates<byte value="xd"/>
or for testing the ATH.<byte value="xd"/>
<byte value="xd"/>
no: disable ATH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;q level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Custom options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only &amp;use custom options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output sampling &amp;frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resample the input to the specified frequency. <byte value="xd"/>
If not specified, LAME will automatically resample the input <byte value="xd"/>
when using high compression ratios.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Highpass filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Highpass filtering frequency (in kHz):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequencies below the specified one will be cutoff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width of Highpass filter (in kHz):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The default value is 15% of highpass frequency.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Lowpass filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lowpass filtering frequency (in kHz):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequencies above the specified one will be cutoff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width of Lowpass filter (in kHz):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The default value is 15% of lowpass frequency.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lame &amp;Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current bitrate: %1 kbit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, but &quot;%1&quot; is not a valid value here!<byte value="xd"/>
<byte value="xd"/>
Try something like &quot;%2&quot; instead!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Normalize loudness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scales the sound to -18 LUFS, its true peak at most -1 dBTP,<byte value="xd"/>
for players that ignore ReplayGain tags.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One MP3 per c&amp;hapter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A source with chapters becomes one MP3 per chapter,<byte value="xd"/>
in a folder named after the source.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSourceListModel</name>
    <message>
        <source>... and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t add or delete file during extracting process!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The File format of these %1 files is unsupported by your system!<byte value="xd"/>
 Please make sure you can play them back.<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file could not be added:<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These %1 files could not be added:<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported Media Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>converted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>converted as </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skipped: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skipped (MP3 kept)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>extracting %1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoding %1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>converted: %1 chapters</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
