"""A copy of the bundled samples, a truth file that is wrong for some of them on purpose, and
classify runs over the copy with and without --report."""

import os
import shutil
import subprocess


def runClassify(classify, arguments):
    """Runs classify, which must finish: status 0, or 1 when some images were not classified."""
    run = subprocess.run([classify, *arguments], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if run.returncode not in (0, 1):
        raise AssertionError(f"classify {arguments} exited {run.returncode}:\n{run.stderr}")
    return run


def answersOf(stdout):
    """path -> class index, -1 for an error line."""
    answers = {}
    for line in stdout.splitlines():
        fields = line.split("\t")
        answers[fields[0]] = -1 if fields[1] == "error" else int(fields[1])
    return answers


def sampleNames(samples):
    # The samples are the files named after their digit; the folder holds notes besides.
    return sorted(name for name in os.listdir(samples) if name[0].isdigit())


def copySamples(samples, folder):
    os.makedirs(folder, exist_ok=True)
    for name in sampleNames(samples):
        shutil.copy(os.path.join(samples, name), folder)


def oneOfEachFormat(answers):
    """A classified path per file extension, so that reports show images that grow and shrink."""
    classified = sorted(path for path, answer in answers.items() if answer >= 0)
    return set({os.path.splitext(path)[1]: path for path in classified}.values())


class ReportRun:
    """classify over folder, then again with a truth file that gives the paths in wrong (a set
    picked from the answers) a class other than the answer and every other path the digit its
    name begins with; once plain and once with --report."""

    def __init__(self, classify, folder, workDir, pickWrong, extraOptions=()):
        self.folder = folder
        self.answers = answersOf(runClassify(classify, [folder]).stdout)
        wrong = pickWrong(self.answers)
        self.truths = {path: (answer + 1) % 10 if path in wrong else int(os.path.basename(path)[0])
                       for path, answer in self.answers.items()}
        self.truthFile = os.path.join(workDir, "truth.tsv")
        with open(self.truthFile, "w") as truth:
            truth.writelines(f"{path}\t{cls}\n" for path, cls in sorted(self.truths.items()))
        self.reportFile = os.path.join(workDir, "report.html")
        options = ["--truth", self.truthFile, *extraOptions]
        self.plain = runClassify(classify, [*options, folder])
        self.reported = runClassify(classify, [*options, "--report", self.reportFile, folder])
        assert self.reported.returncode == self.plain.returncode, "--report changed the exit status"
