"""A copy of the bundled samples, a truth file that is wrong for some of them on purpose, and
classify runs over the copy with and without --report."""

import os
import shutil
import subprocess


def runClassify(classify, arguments, cwd=None):
    """Runs classify, which must finish: status 0, or 1 when some images were not classified.
    Paths come back as os.fsdecode gives them, whatever bytes they hold."""
    run = subprocess.run([classify, *arguments], capture_output=True, encoding="utf-8", errors="surrogateescape",
                         stdin=subprocess.DEVNULL, cwd=cwd)
    if run.returncode not in (0, 1):
        raise AssertionError(f"classify {arguments} exited {run.returncode}:\n{run.stderr}")
    return run


def answersOf(stdout):
    """path -> class index, -1 for an error line; and path -> winning score, from lines of
    classify --scores."""
    answers, scores = {}, {}
    for line in stdout.splitlines():
        fields = line.split("\t")
        answers[fields[0]] = -1 if fields[1] == "error" else int(fields[1])
        if fields[1] != "error":
            scores[fields[0]] = float(fields[-1])
    return answers, scores


def nameClass(path):
    """The class that the digit a file name begins with states, or None."""
    name = os.path.basename(path)
    return int(name[0]) if name[:1].isdigit() and not name[1:2].isdigit() else None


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
    """classify --scores over folder, then again with a truth file that gives the paths in wrong
    (a set picked from the answers) a class other than the answer, every other path whose name
    begins with a digit that digit, and the rest no class; once plain and once with --report."""

    def __init__(self, classify, folder, workDir, pickWrong, extraOptions=(), cwd=None):
        self.folder = folder
        self.answers, self.scores = answersOf(runClassify(classify, ["--scores", folder], cwd).stdout)
        wrong = pickWrong(self.answers)
        self.truths = {path: (answer + 1) % 10 if path in wrong else nameClass(path)
                       for path, answer in self.answers.items()}
        self.truths = {path: truth for path, truth in self.truths.items() if truth is not None}
        self.truthFile = os.path.join(workDir, "truth.tsv")
        with open(self.truthFile, "w", encoding="utf-8", errors="surrogateescape") as truth:
            truth.writelines(f"{path}\t{cls}\n" for path, cls in sorted(self.truths.items()))
        self.reportFile = os.path.join(workDir, "report.html")
        options = ["--scores", "--truth", self.truthFile, *extraOptions]
        self.plain = runClassify(classify, [*options, folder], cwd)
        self.reported = runClassify(classify, [*options, "--report", self.reportFile, folder], cwd)
        assert self.reported.returncode == self.plain.returncode, "--report changed the exit status"

    def mistakes(self):
        """The misclassified paths, most confident first, equal scores in path order."""
        wrong = [p for p in sorted(self.answers) if self.answers[p] not in (-1, self.truths.get(p, self.answers[p]))]
        return sorted(wrong, key=lambda path: -self.scores[path])
