<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>MainWindow</name>
    <message>
        <source>Rendered image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frames per second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Million rays/s:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Million rays per second, last update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Million rays per second, average of the last 100 updates</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::AboutDialog</name>
    <message>
        <source>Kernel: embedded, SHA-256 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Build options on %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenCL: %1 (%2), driver %3, %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenCL: no device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenCL ICD loader: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qt: %1 (built with %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual: man raymeter (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>README: %1/README.md; every option and file: %1/docs/REFERENCE.md</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About raymeter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measures the rays per second an OpenCL device sustains, in millions (Mrays/s): a ray is one path sample of one pixel, of up to %1 bounces; higher is better.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::AppDelegate</name>
    <message>
        <source>No OpenCL capable GPU available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time to upgrade your computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>raymeter renders on an OpenCL device and found none.

Install the OpenCL driver of your graphics card (its vendor&apos;s GPU driver with OpenCL support), or run on the processor with PoCL: on Debian install the package pocl-opencl-icd (sudo apt install pocl-opencl-icd).

The command clinfo (package clinfo) lists the OpenCL devices the system sees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>raymeter devices lists the OpenCL devices; raymeter --device SEL opens the window on another one. raymeter doctor checks the set-up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fix this error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::BenchmarkFlow</name>
    <message>
        <source>No OpenCL device to run the benchmark on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Benchmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validating the images of %1 before the measurement...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The validation could not run on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The renderer could not be set up on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kernel&apos;s build report is on standard output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The benchmark could not start on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measuring on %1: %2 of %3 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
now %1 Mrays/s; average of the last %2 updates %3 Mrays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Mrays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No score: nothing was measured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid: the device failed validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted after %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stability not assessed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>busy: other processes used %1% of the CPU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>95% interval: %1 to %2 Mrays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stability: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The run was cancelled after %1 s; the score covers what was measured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The run was ended after %1 s because a frame failed on %2: %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warm-up did not end before the run did: every update is scored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not kept in the history: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
first figures after %1 frames</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
warm-up, not scored: the samples per pixel rise to the device&apos;s pace</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::BenchmarkResultDialog</name>
    <message>
        <source>PNG images (*.png);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>raymeter results (*.json);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Benchmark result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comparison</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save JSON...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saves the run as a raymeter result file (JSON)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Co&amp;mpare With...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compares this run with a kept run or a saved result file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saves the result card as a PNG picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cop&amp;y Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Puts the result card on the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare with a saved result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the result card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Mrays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no score</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No other kept runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image saved to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The result card is on the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not copied: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot compare: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compared with %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the kept runs...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::DeviceMenu</name>
    <message>
        <source>&amp;All Devices Together</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needs at least %1 OpenCL devices; this machine has %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No OpenCL device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every device renders a band of each frame</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::HistoryDialog</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Score (Mrays/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stability</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Score over time, per device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deletes the selected run&apos;s file from the kept runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>date (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>score (Mrays/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the kept runs...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No scored runs kept yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the runs kept in %1: %2 so far...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No runs kept in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not removed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>; %n file(s) could not be read</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>raymeter::MainWindow</name>
    <message>
        <source>Devices:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>At one sample per pixel the image is magenta: each sample carries one colour of a sweep from magenta through green and blue to red. With more samples per pixel the scene&apos;s own colours appear. The window chooses the samples per pixel so that a frame takes about 1/30 s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Run Benchmark...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kept runs and their scores over time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closes the window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Full Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window over the whole screen, or back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;README</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the README in the program for Markdown files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the reference of every option and file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About raymeter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versions, the kernel and where the documentation is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The documentation is not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is missing; the same text is in the source tree.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program opens the documentation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open %1 with a text viewer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot use %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot use %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Benchmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re&amp;ference: Options and Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window&apos;s benchmark runs one device. For all devices together run &apos;raymeter bench --together all&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Length of the run in seconds, from %1 to %2 (the first seconds may be warm-up, not scored while the samples per pixel rise to the device&apos;s pace; a run under %3 s cannot be judged stable):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rendering failed on %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::SharedRendererFactory</name>
    <message>
        <source>Rendering with all devices together failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no device to render with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kernel did not build on %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kernel cannot render the frame on %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>raymeter::ThroughputGraph</name>
    <message>
        <source>Million rays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mrays/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Throughput graph</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Million rays per second of each update and their average, over the last five minutes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
