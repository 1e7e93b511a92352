<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>Rendered image</source>
        <translation>Gerendertes Bild</translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation>GPU:</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>Frames per second</source>
        <translation>Bilder pro Sekunde</translation>
    </message>
    <message>
        <source>Million rays/s:</source>
        <translation>Millionen Strahlen/s:</translation>
    </message>
    <message>
        <source>Million rays per second, last update</source>
        <translation>Millionen Strahlen pro Sekunde, letzte Aktualisierung</translation>
    </message>
    <message>
        <source>Average:</source>
        <translation>Durchschnitt:</translation>
    </message>
    <message>
        <source>Million rays per second, average of the last 100 updates</source>
        <translation>Millionen Strahlen pro Sekunde, Durchschnitt der letzten 100 Aktualisierungen</translation>
    </message>
</context>
<context>
    <name>raymeter::AboutDialog</name>
    <message>
        <source>Kernel: embedded, SHA-256 %1</source>
        <translation>Kernel: eingebettet, SHA-256 %1</translation>
    </message>
    <message>
        <source>Build options on %1: %2</source>
        <translation>Build-Optionen auf %1: %2</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
    <message>
        <source>OpenCL: %1 (%2), driver %3, %4</source>
        <translation>OpenCL: %1 (%2), Treiber %3, %4</translation>
    </message>
    <message>
        <source>OpenCL: no device</source>
        <translation>OpenCL: kein Gerät</translation>
    </message>
    <message>
        <source>OpenCL ICD loader: %1</source>
        <translation>OpenCL-ICD-Loader: %1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Qt: %1 (built with %2)</source>
        <translation>Qt: %1 (gebaut mit %2)</translation>
    </message>
    <message>
        <source>Manual: man raymeter (%1)</source>
        <translation>Handbuch: man raymeter (%1)</translation>
    </message>
    <message>
        <source>README: %1/README.md; every option and file: %1/docs/REFERENCE.md</source>
        <translation>README: %1/README.md; alle Optionen und Dateien: %1/docs/REFERENCE.md</translation>
    </message>
    <message>
        <source>About raymeter</source>
        <translation>Über raymeter</translation>
    </message>
    <message>
        <source>Measures the rays per second an OpenCL device sustains, in millions (Mrays/s): a ray is one path sample of one pixel, of up to %1 bounces; higher is better.</source>
        <translation>Misst, wie viele Strahlen pro Sekunde ein OpenCL-Gerät dauerhaft schafft, in Millionen (Mrays/s): ein Strahl ist ein Pfad-Sample eines Pixels mit bis zu %1 Reflexionen; höher ist besser.</translation>
    </message>
</context>
<context>
    <name>raymeter::AppDelegate</name>
    <message>
        <source>No OpenCL capable GPU available</source>
        <translation>Keine OpenCL-fähige GPU verfügbar</translation>
    </message>
    <message>
        <source>Time to upgrade your computer?</source>
        <translation>Zeit, den Computer aufzurüsten?</translation>
    </message>
    <message>
        <source>raymeter renders on an OpenCL device and found none.

Install the OpenCL driver of your graphics card (its vendor&apos;s GPU driver with OpenCL support), or run on the processor with PoCL: on Debian install the package pocl-opencl-icd (sudo apt install pocl-opencl-icd).

The command clinfo (package clinfo) lists the OpenCL devices the system sees.</source>
        <translation>raymeter rendert auf einem OpenCL-Gerät und hat keines gefunden.

Installieren Sie den OpenCL-Treiber Ihrer Grafikkarte (den GPU-Treiber des Herstellers mit OpenCL-Unterstützung) oder rendern Sie mit PoCL auf dem Prozessor: unter Debian das Paket pocl-opencl-icd installieren (sudo apt install pocl-opencl-icd).

Der Befehl clinfo (Paket clinfo) listet die OpenCL-Geräte auf, die das System sieht.</translation>
    </message>
    <message>
        <source>raymeter devices lists the OpenCL devices; raymeter --device SEL opens the window on another one. raymeter doctor checks the set-up.</source>
        <translation>raymeter devices listet die OpenCL-Geräte auf; raymeter --device SEL öffnet das Fenster auf einem anderen. raymeter doctor prüft die Einrichtung.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Fix this error</source>
        <translation>Fehler beheben</translation>
    </message>
    <message>
        <source>What failed: %1</source>
        <translation>Was fehlschlug: %1</translation>
    </message>
</context>
<context>
    <name>raymeter::BenchmarkFlow</name>
    <message>
        <source>No OpenCL device to run the benchmark on</source>
        <translation>Kein OpenCL-Gerät für den Benchmark</translation>
    </message>
    <message>
        <source>Benchmark</source>
        <translation>Benchmark</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Validating the images of %1 before the measurement...</source>
        <translation>Die Bilder von %1 werden vor der Messung geprüft …</translation>
    </message>
    <message>
        <source>The validation could not run on %1</source>
        <translation>Die Prüfung konnte auf %1 nicht laufen</translation>
    </message>
    <message>
        <source>The renderer could not be set up on %1</source>
        <translation>Der Renderer konnte auf %1 nicht eingerichtet werden</translation>
    </message>
    <message>
        <source>The kernel&apos;s build report is on standard output.</source>
        <translation>Der Build-Bericht des Kernels steht in der Standardausgabe.</translation>
    </message>
    <message>
        <source>The benchmark could not start on %1</source>
        <translation>Der Benchmark konnte auf %1 nicht starten</translation>
    </message>
    <message>
        <source>Measuring on %1: %2 of %3 s</source>
        <translation>Messung auf %1: %2 von %3 s</translation>
    </message>
    <message>
        <source>
now %1 Mrays/s; average of the last %2 updates %3 Mrays/s</source>
        <translation>
jetzt %1 Mrays/s; Durchschnitt der letzten %2 Aktualisierungen %3 Mrays/s</translation>
    </message>
    <message>
        <source> Mrays/s</source>
        <translation> Mrays/s</translation>
    </message>
    <message>
        <source>No score: nothing was measured</source>
        <translation>Kein Ergebnis: nichts wurde gemessen</translation>
    </message>
    <message>
        <source>invalid: the device failed validation</source>
        <translation>ungültig: das Gerät hat die Prüfung nicht bestanden</translation>
    </message>
    <message>
        <source>interrupted after %1 s</source>
        <translation>abgebrochen nach %1 s</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>too short</source>
        <translation>zu kurz</translation>
    </message>
    <message>
        <source>stability not assessed</source>
        <translation>Stabilität nicht bewertet</translation>
    </message>
    <message>
        <source>busy: other processes used %1% of the CPU</source>
        <translation>ausgelastet: andere Prozesse nutzten %1 % der CPU</translation>
    </message>
    <message>
        <source>95% interval: %1 to %2 Mrays/s</source>
        <translation>95-%-Intervall: %1 bis %2 Mrays/s</translation>
    </message>
    <message>
        <source>Stability: </source>
        <translation>Stabilität: </translation>
    </message>
    <message>
        <source>The run was cancelled after %1 s; the score covers what was measured.</source>
        <translation>Der Lauf wurde nach %1 s abgebrochen; das Ergebnis umfasst das bis dahin Gemessene.</translation>
    </message>
    <message>
        <source>The run was ended after %1 s because a frame failed on %2: %3.</source>
        <translation>Der Lauf wurde nach %1 s beendet, weil ein Bild auf %2 fehlschlug: %3.</translation>
    </message>
    <message>
        <source>Warm-up did not end before the run did: every update is scored.</source>
        <translation>Die Aufwärmphase endete nicht vor dem Lauf: jede Aktualisierung zählt zum Ergebnis.</translation>
    </message>
    <message>
        <source>Not kept in the history: %1</source>
        <translation>Nicht im Verlauf gespeichert: %1</translation>
    </message>
    <message>
        <source>
first figures after %1 frames</source>
        <translation>
erste Werte nach %1 Bildern</translation>
    </message>
    <message>
        <source>
warm-up, not scored: the samples per pixel rise to the device&apos;s pace</source>
        <translation>
Aufwärmphase, nicht gewertet: die Samples pro Pixel steigen auf das Tempo des Geräts</translation>
    </message>
</context>
<context>
    <name>raymeter::BenchmarkResultDialog</name>
    <message>
        <source>PNG images (*.png);;All files (*)</source>
        <translation>PNG-Bilder (*.png);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>raymeter results (*.json);;All files (*)</source>
        <translation>raymeter-Ergebnisse (*.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Benchmark result</source>
        <translation>Benchmark-Ergebnis</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Zusammenfassung</translation>
    </message>
    <message>
        <source>Comparison</source>
        <translation>Vergleich</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>&amp;Save JSON...</source>
        <translation>JSON &amp;speichern …</translation>
    </message>
    <message>
        <source>Saves the run as a raymeter result file (JSON)</source>
        <translation>Speichert den Lauf als raymeter-Ergebnisdatei (JSON)</translation>
    </message>
    <message>
        <source>Co&amp;mpare With...</source>
        <translation>&amp;Vergleichen mit …</translation>
    </message>
    <message>
        <source>Compares this run with a kept run or a saved result file</source>
        <translation>Vergleicht diesen Lauf mit einem gespeicherten Lauf oder einer Ergebnisdatei</translation>
    </message>
    <message>
        <source>Save &amp;Image...</source>
        <translation>&amp;Bild speichern …</translation>
    </message>
    <message>
        <source>Saves the result card as a PNG picture</source>
        <translation>Speichert die Ergebniskarte als PNG-Bild</translation>
    </message>
    <message>
        <source>Cop&amp;y Image</source>
        <translation>Bild &amp;kopieren</translation>
    </message>
    <message>
        <source>Puts the result card on the clipboard</source>
        <translation>Legt die Ergebniskarte in die Zwischenablage</translation>
    </message>
    <message>
        <source>Save result</source>
        <translation>Ergebnis speichern</translation>
    </message>
    <message>
        <source>Compare with a saved result</source>
        <translation>Mit einem gespeicherten Ergebnis vergleichen</translation>
    </message>
    <message>
        <source>Save the result card</source>
        <translation>Ergebniskarte speichern</translation>
    </message>
    <message>
        <source> Mrays/s</source>
        <translation> Mrays/s</translation>
    </message>
    <message>
        <source>no score</source>
        <translation>kein Ergebnis</translation>
    </message>
    <message>
        <source>No other kept runs</source>
        <translation>Keine anderen gespeicherten Läufe</translation>
    </message>
    <message>
        <source>Other File...</source>
        <translation>Andere Datei …</translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation>Nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Image saved to %1</source>
        <translation>Bild gespeichert in %1</translation>
    </message>
    <message>
        <source>The result card is on the clipboard</source>
        <translation>Die Ergebniskarte ist in der Zwischenablage</translation>
    </message>
    <message>
        <source>Not copied: %1</source>
        <translation>Nicht kopiert: %1</translation>
    </message>
    <message>
        <source>Saved to %1</source>
        <translation>Gespeichert in %1</translation>
    </message>
    <message>
        <source>Cannot compare: %1</source>
        <translation>Vergleich nicht möglich: %1</translation>
    </message>
    <message>
        <source>Compared with %1</source>
        <translation>Verglichen mit %1</translation>
    </message>
    <message>
        <source>Reading the kept runs...</source>
        <translation>Die gespeicherten Läufe werden gelesen …</translation>
    </message>
</context>
<context>
    <name>raymeter::DeviceMenu</name>
    <message>
        <source>&amp;All Devices Together</source>
        <translation>&amp;Alle Geräte gemeinsam</translation>
    </message>
    <message>
        <source>Needs at least %1 OpenCL devices; this machine has %2.</source>
        <translation>Braucht mindestens %1 OpenCL-Geräte; dieser Rechner hat %2.</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>&amp;Gerät</translation>
    </message>
    <message>
        <source>No OpenCL device</source>
        <translation>Kein OpenCL-Gerät</translation>
    </message>
    <message>
        <source>Every device renders a band of each frame</source>
        <translation>Jedes Gerät rendert einen Streifen jedes Bildes</translation>
    </message>
</context>
<context>
    <name>raymeter::HistoryDialog</name>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Kept runs</source>
        <translation>Gespeicherte Läufe</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Date (UTC)</source>
        <translation>Datum (UTC)</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Score (Mrays/s)</source>
        <translation>Ergebnis (Mrays/s)</translation>
    </message>
    <message>
        <source>Validation</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>Stability</source>
        <translation>Stabilität</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Score over time, per device</source>
        <translation>Ergebnis im Zeitverlauf, je Gerät</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Deletes the selected run&apos;s file from the kept runs</source>
        <translation>Löscht die Datei des gewählten Laufs aus den gespeicherten Läufen</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>invalid</source>
        <translation>ungültig</translation>
    </message>
    <message>
        <source>window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>date (UTC)</source>
        <translation>Datum (UTC)</translation>
    </message>
    <message>
        <source>score (Mrays/s)</source>
        <translation>Ergebnis (Mrays/s)</translation>
    </message>
    <message>
        <source>Reading the kept runs...</source>
        <translation>Die gespeicherten Läufe werden gelesen …</translation>
    </message>
    <message>
        <source>No scored runs kept yet</source>
        <translation>Noch keine Läufe mit Ergebnis gespeichert</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Reading the runs kept in %1: %2 so far...</source>
        <translation>Die in %1 gespeicherten Läufe werden gelesen: bisher %2 …</translation>
    </message>
    <message>
        <source>No runs kept in %1</source>
        <translation>Keine Läufe in %1 gespeichert</translation>
    </message>
    <message>
        <source>Kept in %1</source>
        <translation>Gespeichert in %1</translation>
    </message>
    <message>
        <source>Not removed: %1</source>
        <translation>Nicht entfernt: %1</translation>
    </message>
    <message>
        <source>Removed %1</source>
        <translation>%1 entfernt</translation>
    </message>
    <message numerus="yes">
        <source>; %n file(s) could not be read</source>
        <translation>
            <numerusform>; %n Datei konnte nicht gelesen werden</numerusform>
            <numerusform>; %n Dateien konnten nicht gelesen werden</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>raymeter::MainWindow</name>
    <message>
        <source>Devices:</source>
        <translation>Geräte:</translation>
    </message>
    <message>
        <source>At one sample per pixel the image is magenta: each sample carries one colour of a sweep from magenta through green and blue to red. With more samples per pixel the scene&apos;s own colours appear. The window chooses the samples per pixel so that a frame takes about 1/30 s.</source>
        <translation>Bei einem Sample pro Pixel ist das Bild magenta: jedes Sample trägt eine Farbe eines Verlaufs von Magenta über Grün und Blau nach Rot. Mit mehr Samples pro Pixel erscheinen die eigenen Farben der Szene. Das Fenster wählt die Samples pro Pixel so, dass ein Bild etwa 1/30 s dauert.</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Gerät:</translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation>GPU:</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Run Benchmark...</source>
        <translation>Benchmark &amp;starten …</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>&amp;Verlauf …</translation>
    </message>
    <message>
        <source>The kept runs and their scores over time</source>
        <translation>Die gespeicherten Läufe und ihre Ergebnisse im Zeitverlauf</translation>
    </message>
    <message>
        <source>No history</source>
        <translation>Kein Verlauf</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Closes the window</source>
        <translation>Schließt das Fenster</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Full Screen</source>
        <translation>&amp;Vollbild</translation>
    </message>
    <message>
        <source>The window over the whole screen, or back</source>
        <translation>Das Fenster über den ganzen Bildschirm, oder zurück</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;README</source>
        <translation>&amp;README</translation>
    </message>
    <message>
        <source>Opens the README in the program for Markdown files</source>
        <translation>Öffnet das README im Programm für Markdown-Dateien</translation>
    </message>
    <message>
        <source>Opens the reference of every option and file</source>
        <translation>Öffnet die Referenz aller Optionen und Dateien</translation>
    </message>
    <message>
        <source>&amp;About raymeter</source>
        <translation>Ü&amp;ber raymeter</translation>
    </message>
    <message>
        <source>Versions, the kernel and where the documentation is</source>
        <translation>Versionen, der Kernel und wo die Dokumentation liegt</translation>
    </message>
    <message>
        <source>The documentation is not installed</source>
        <translation>Die Dokumentation ist nicht installiert</translation>
    </message>
    <message>
        <source>%1 is missing; the same text is in the source tree.</source>
        <translation>%1 fehlt; derselbe Text liegt im Quellbaum.</translation>
    </message>
    <message>
        <source>No program opens the documentation</source>
        <translation>Kein Programm öffnet die Dokumentation</translation>
    </message>
    <message>
        <source>Open %1 with a text viewer.</source>
        <translation>Öffnen Sie %1 mit einem Textbetrachter.</translation>
    </message>
    <message>
        <source>Cannot use %1.</source>
        <translation>%1 kann nicht verwendet werden.</translation>
    </message>
    <message>
        <source>Cannot use %1</source>
        <translation>%1 kann nicht verwendet werden</translation>
    </message>
    <message>
        <source>Run Benchmark</source>
        <translation>Benchmark starten</translation>
    </message>
    <message>
        <source>Re&amp;ference: Options and Files</source>
        <translation>Re&amp;ferenz: Optionen und Dateien</translation>
    </message>
    <message>
        <source>The window&apos;s benchmark runs one device. For all devices together run &apos;raymeter bench --together all&apos;.</source>
        <translation>Der Benchmark des Fensters misst ein Gerät. Für alle Geräte gemeinsam &apos;raymeter bench --together all&apos; ausführen.</translation>
    </message>
    <message>
        <source>Length of the run in seconds, from %1 to %2 (the first seconds may be warm-up, not scored while the samples per pixel rise to the device&apos;s pace; a run under %3 s cannot be judged stable):</source>
        <translation>Länge des Laufs in Sekunden, von %1 bis %2 (die ersten Sekunden können Aufwärmphase sein, nicht gewertet, solange die Samples pro Pixel auf das Tempo des Geräts steigen; ein Lauf unter %3 s kann nicht als stabil beurteilt werden):</translation>
    </message>
    <message>
        <source>Rendering failed on %1: %2</source>
        <translation>Das Rendern auf %1 ist fehlgeschlagen: %2</translation>
    </message>
</context>
<context>
    <name>raymeter::SharedRendererFactory</name>
    <message>
        <source>Rendering with all devices together failed: %1</source>
        <translation>Das Rendern mit allen Geräten gemeinsam schlug fehl: %1</translation>
    </message>
    <message>
        <source>There is no device to render with.</source>
        <translation>Es gibt kein Gerät zum Rendern.</translation>
    </message>
    <message>
        <source>The kernel did not build on %1.</source>
        <translation>Der Kernel ließ sich auf %1 nicht bauen.</translation>
    </message>
    <message>
        <source>The kernel cannot render the frame on %1.</source>
        <translation>Der Kernel kann das Bild auf %1 nicht rendern.</translation>
    </message>
</context>
<context>
    <name>raymeter::ThroughputGraph</name>
    <message>
        <source>Million rays/s</source>
        <translation>Millionen Strahlen/s</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Durchschnitt</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Mrays/s</source>
        <translation>Mrays/s</translation>
    </message>
    <message>
        <source>Throughput graph</source>
        <translation>Durchsatzdiagramm</translation>
    </message>
    <message>
        <source>Million rays per second of each update and their average, over the last five minutes</source>
        <translation>Millionen Strahlen pro Sekunde jeder Aktualisierung und ihr Durchschnitt, über die letzten fünf Minuten</translation>
    </message>
</context>
</TS>
