"""Makes a report over the samples with some truths made wrong and checks, through a real HTML
parser, that the page says what classify's own output implies.

    /usr/bin/python3 checkReportStructure.py CLASSIFY SAMPLES_DIR
"""

import base64
import collections
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy

import reportFixture

thumbnailsPerCell = 24
hostileName = "3<b>&\"x'.png"
# A right-to-left override would show it as "3-gpj.exe" turned round, and the text after it too.
bidiName = "3-\u202egpj.exe.png"
# The controls of the text's direction, which the page shows as \u202e.
directionControls = [chr(c) for c in [*range(0x202a, 0x202f), *range(0x2066, 0x206a)]]
# Not UTF-8: the page shows the byte as \xff and stays valid.
undecodableName = os.fsdecode(b"5-broken-\xff.png")
unknownClassName = "unnamed.png"
copiesOfOne = 30
mostConfidentShown = 24
thresholds = [0.5, 0.9, 0.99, 0.999]
# Class names that need escaping too; index 9 is the hostile one.
labelNames = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "9 <i>&\"'"]
voidElements = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(child if isinstance(child, str) else child.text() for child in self.children)

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def findAll(self, tag=None, cls=None):
        found = []
        for child in self.children:
            if isinstance(child, Node):
                if (tag is None or child.tag == tag) and (cls is None or cls in child.classes()):
                    found.append(child)
                found += child.findAll(tag, cls)
        return found

    def find(self, tag=None, cls=None):
        found = self.findAll(tag, cls)
        assert len(found) == 1, f"expected one <{tag} class={cls}>, found {len(found)}"
        return found[0]


class TreeBuilder(html.parser.HTMLParser):
    """A strict tree: every non-void element must be closed in order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root
        self.startTags = collections.Counter()

    def handle_starttag(self, tag, attrs):
        self.startTags[tag] += 1
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in voidElements:
            self.current = node

    def handle_endtag(self, tag):
        if tag in voidElements:
            return
        assert self.current.tag == tag, f"</{tag}> closes <{self.current.tag}>"
        self.current = self.current.parent

    def handle_data(self, data):
        self.current.children.append(data)


def parsed(reportFile):
    with open(reportFile, "rb") as page:
        # Strict: the page says it is UTF-8, so it must be.
        text = page.read().decode("utf-8")
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    assert builder.current is builder.root, f"<{builder.current.tag}> never closed"
    return builder


def sectionById(root, identifier):
    sections = [s for s in root.findAll("section") if s.attrs.get("id") == identifier]
    assert len(sections) == 1, f"expected one section #{identifier}, found {len(sections)}"
    return sections[0]


def labelOf(index):
    return "error" if index == -1 else labelNames[index]


def asTheModelSawIt(path):
    """The image in colour as the library reads it: one with some transparency flattened over
    white (each channel c of opacity a as 255 - (255 - c) * a), as a viewer shows it."""
    unchanged = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if unchanged is None or unchanged.ndim != 3 or unchanged.shape[2] != 4 or (unchanged[..., 3] == 255).all():
        return cv2.imread(path, cv2.IMREAD_COLOR)
    opacity = unchanged[..., 3:].astype(numpy.float32) / 255
    return numpy.rint(255 - (255 - unchanged[..., :3].astype(numpy.float32)) * opacity).astype(numpy.uint8)


def checkThumbnail(dataUri, path):
    # The image as the model saw it, fitted into 84 px: small ones grow by a whole factor with
    # nearest-neighbour, large ones shrink by area. A level may differ by one, as the float
    # arithmetic of the flattening may round otherwise.
    prefix = "data:image/png;base64,"
    assert dataUri.startswith(prefix), dataUri[:40]
    png = numpy.frombuffer(base64.b64decode(dataUri[len(prefix):], validate=True), numpy.uint8)
    thumbnail = cv2.imdecode(png, cv2.IMREAD_UNCHANGED)
    original = asTheModelSawIt(path)
    longSide = max(original.shape[:2])
    if longSide <= 84:
        expected = cv2.resize(original, None, fx=84 // longSide, fy=84 // longSide, interpolation=cv2.INTER_NEAREST)
    else:
        expected = cv2.resize(original, None, fx=84 / longSide, fy=84 / longSide, interpolation=cv2.INTER_AREA)
    assert thumbnail.shape == expected.shape, f"thumbnail of {path}"
    assert (numpy.abs(thumbnail.astype(int) - expected.astype(int)) <= 1).all(), f"thumbnail of {path}"


def checkSelfContained(builder):
    everything = builder.root.findAll()
    for node in everything:
        for name in ("src", "href"):
            value = node.attrs.get(name)
            assert value is None or value.startswith(("data:", "#")), f"{node.tag} {name}={value[:60]}"
    assert not builder.startTags["script"] and not builder.startTags["link"]


def checkEscaping(builder, run):
    # The hostile file name and label must arrive as text, never as markup.
    assert not builder.startTags["b"] and not builder.startTags["i"], builder.startTags
    hostile = next(path for path in run.answers if hostileName in path)
    gallery = sectionById(builder.root, "misclassified")
    figures = [f for f in gallery.findAll("figure") if f.attrs.get("title") == hostile]
    assert len(figures) == 1, f"hostile path not in the gallery intact: {hostile}"
    assert figures[0].find("span", "path").text() == os.path.basename(hostile)
    headers = [th.text() for th in builder.root.find("table", "confusion").findAll("th")]
    assert labelNames[9] in headers, headers


def shownControls(text):
    for control in directionControls:
        text = text.replace(control, f"\\u{ord(control):04x}")
    return text


def checkIsolation(builder, run):
    # No name can turn the page's text round: the controls are shown, each name and label is
    # isolated in a <bdi>.
    with open(run.reportFile, encoding="utf-8") as page:
        text = page.read()
    assert not any(control in text for control in directionControls), "a direction control reached the page"
    bidi = next(path for path in run.answers if bidiName in path)
    figures = [f for f in sectionById(builder.root, "misclassified").findAll("figure")
               if f.attrs.get("title") == shownControls(bidi)]
    assert len(figures) == 1, f"the path {shownControls(bidi)} is not in the gallery once"
    for name in [figures[0].find("span", "path")] + builder.root.findAll("code"):
        assert [child.tag for child in name.children if isinstance(child, Node)] == ["bdi"], name.text()
    assert figures[0].find("span", "path").text() == shownControls(os.path.basename(bidi))
    labels = [th for th in builder.root.find("table", "confusion").findAll("th") if th.text() in labelNames]
    assert labels and all(th.children[0].tag == "bdi" for th in labels), [th.text() for th in labels]


def checkFigures(root, run):
    figures = {f.find("span", "name").text(): f for f in root.findAll("div", "figure")}
    withTruth = [p for p in run.answers if p in run.truths]
    assert len(withTruth) < len(run.answers), "the fixture has an image of unknown class"
    right = sum(run.answers[p] == run.truths[p] for p in withTruth)
    failures = sum(answer == -1 for answer in run.answers.values())
    assert figures["Images"].find("span", "value").text() == str(len(run.answers))
    assert figures["Failures"].find("span", "value").text() == str(failures)
    assert figures["Accuracy"].find("span", "detail").text() == f"{right} of {len(withTruth)} right"
    assert figures["Accuracy"].find("span", "value").text() == f"{100 * right / len(withTruth):.1f}\u202f%"
    paths = [dd.text() for dd in root.find("dl", "run").findAll("dd")]
    assert paths[0].endswith(".prototxt") and paths[1].endswith(".caffemodel"), paths
    # Shown paths are cut below the folder that all images share.
    assert paths[2] == run.folder + "/", paths


def htmlMatrix(root):
    """(row header, column header) -> count of the non-zero cells, and the headers."""
    table = root.find("table", "confusion")
    columns = [th.text() for th in table.find("thead").findAll("th")][1:-1]
    rows, shown = [], collections.Counter()
    for row in table.find("tbody").findAll("tr"):
        truth = row.find("th").text()
        rows.append(truth)
        cells = [td.text() for td in row.findAll("td")]
        assert int(cells[-1]) == sum(map(int, cells[:-1])), f"row {truth} total"
        for column, count in zip(columns, cells[:-1]):
            if int(count):
                shown[(truth, column)] = int(count)
    return shown, rows, columns


def stderrMatrix(stderr, label=str):
    """The same from the confusion matrix classify writes on stderr, headers through label."""
    lines = stderr[stderr.index("confusion matrix"):].splitlines()[1:]
    columns = [label(-1 if c == "error" else int(c)) for c in lines[0].split()]
    rows, shown = [], collections.Counter()
    for line in lines[1:]:
        fields = line.split()
        if not fields or not fields[0].isdigit():
            break
        rows.append(label(int(fields[0])))
        for column, count in zip(columns, fields[1:]):
            if int(count):
                shown[(rows[-1], column)] = int(count)
    return shown, rows, columns


def checkMatrix(root, run):
    # Over the images of known class only, as on stderr.
    expected = collections.Counter((labelOf(run.truths[p]), labelOf(a)) for p, a in run.answers.items()
                                   if p in run.truths)
    shown = htmlMatrix(root)
    assert shown[0] == expected, f"matrix {dict(shown[0])} != {dict(expected)}"
    assert shown == stderrMatrix(run.reported.stderr, labelOf), "the page and stderr disagree"


def checkGallery(root, run):
    wrong = collections.defaultdict(list)
    for path in run.mistakes():
        wrong[(run.truths[path], run.answers[path])].append(path)
    cells = sectionById(root, "misclassified").findAll("div", "cell")
    assert [c.attrs["id"] for c in cells] == [f"t{t}-a{a}" for t, a in sorted(wrong)], "cell order"
    for cell, key in zip(cells, sorted(wrong)):
        figures = cell.findAll("figure")
        assert [f.attrs["title"] for f in figures] == [shownControls(p) for p in wrong[key][:thumbnailsPerCell]], \
            f"cell {key}"
        for figure, path in zip(figures, wrong[key]):
            assert figure.find("span", "truth").text() == labelOf(key[0])
            assert figure.find("span", "answer").text() == labelOf(key[1])
            assert float(figure.find("span", "score").text().split()[-1]) == run.scores[path]
            checkThumbnail(figure.find("img").attrs["src"], path)
            assert run.folder + "/" + figure.find("span", "path").text() == figure.attrs["title"]
        more = [p.text() for p in cell.findAll("p", "more")]
        hidden = len(wrong[key]) - thumbnailsPerCell
        assert more == ([f"and {hidden} more"] if hidden > 0 else []), f"cell {key}: {more}"
    assert any(len(paths) > thumbnailsPerCell for paths in wrong.values()), "no cell past the cap"
    scores = [run.scores[p] for p in run.mistakes()]
    assert len(set(scores)) > 2, "the mistakes have too few distinct scores to show an order"


def checkMostConfident(root, run):
    figures = sectionById(root, "confident").findAll("figure")
    assert [f.attrs["title"] for f in figures] == [shownControls(p) for p in run.mistakes()[:mostConfidentShown]]


def checkScoreSections(root, run):
    known = [p for p in run.answers if p in run.truths and run.answers[p] >= 0]
    histograms = sectionById(root, "scores").findAll("div", "histogram")
    expected = {"Right answers": sum(run.answers[p] == run.truths[p] for p in known),
                "Wrong answers": sum(run.answers[p] != run.truths[p] for p in known)}
    for histogram in histograms:
        title, total = histogram.find("h4").text().split(" \u00b7 ")
        bars = [int(bar.attrs["title"].rsplit(": ", 1)[1]) for bar in histogram.find("div", "bars").findAll("span")]
        assert int(total) == sum(bars) == expected.pop(title), (title, total, bars)
    assert not expected, f"no histogram of {expected}"

    rows = [[td.text() for td in tr.findAll("td")] for tr in sectionById(root, "coverage").find("tbody").findAll("tr")]
    assert [row[0] for row in rows] == ["any", *map(str, thresholds)], rows
    for row, threshold in zip(rows, [float("-inf"), *thresholds]):
        answered = [p for p in run.scores if run.scores[p] >= threshold]
        right = sum(run.answers[p] == run.truths[p] for p in answered if p in run.truths)
        ofKnown = sum(p in run.truths for p in answered)
        assert row[1] == str(len(answered)), (row, len(answered))
        assert row[2] == f"{100 * len(answered) / len(run.answers):.1f}\u202f%", row
        assert row[3] == f"{100 * right / ofKnown:.1f}\u202f%", row
    assert len({row[1] for row in rows}) > 1, "every threshold answers the same images"


def checkUnknownClassStaysOutOfTheMatrix(classify, samples, workDir):
    # An image of unknown class answered with a class no known image has: stderr 1 x 1, and so
    # the page.
    folder = os.path.join(workDir, "one known")
    os.makedirs(folder)
    shutil.copy(os.path.join(samples, "3-alpha-600.png"), os.path.join(folder, "3-a.png"))
    shutil.copy(os.path.join(samples, "7-alpha-1400.png"), os.path.join(folder, unknownClassName))
    reportFile = os.path.join(workDir, "one known.html")
    run = reportFixture.runClassify(classify, ["--report", reportFile, folder])
    shown = htmlMatrix(parsed(reportFile).root)
    assert shown == stderrMatrix(run.stderr) == (collections.Counter({("3", "3"): 1}), ["3"], ["3"]), shown


def checkFailures(root, run):
    failed = sorted(p for p, a in run.answers.items() if a == -1)
    assert len(failed) == 2, "the fixture has two unreadable files"
    # Bytes that are no UTF-8 are shown as \xNN.
    shownAs = {p: p.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace") for p in failed}
    assert any("\\xff" in shown for shown in shownAs.values()), shownAs
    assert [run.folder + "/" + li.text() for li in sectionById(root, "failures").findAll("li")] == \
        [shownAs[p] for p in failed]


def checkWithoutTruth(classify, samples, workDir):
    # Nothing tells the classes: the page still comes, with the figures it can give.
    folder = os.path.join(workDir, "unnamed")
    os.makedirs(folder)
    png = next(name for name in reportFixture.sampleNames(samples) if name.endswith(".png"))
    for name in ("first.png", "second.png"):
        shutil.copy(os.path.join(samples, png), os.path.join(folder, name))
    reportFile = os.path.join(workDir, "unnamed.html")
    reportFixture.runClassify(classify, ["--report", reportFile, folder])
    root = parsed(reportFile).root
    figures = {f.find("span", "name").text(): f.find("span", "value").text() for f in root.findAll("div", "figure")}
    assert figures["Images"] == "2" and figures["Accuracy"] == "\u2014", figures
    assert not root.findAll("table", "confusion") and "unknown" in sectionById(root, "confusion").find("p", "note").text()
    # Coverage needs no true class; accuracy does.
    rows = [[td.text() for td in tr.findAll("td")] for tr in sectionById(root, "coverage").find("tbody").findAll("tr")]
    assert rows[0] == ["any", "2", "100.0\u202f%", "\u2014"], rows
    assert [h.find("h4").text() for h in sectionById(root, "scores").findAll("div", "histogram")] == \
        ["Answers (true classes unknown) \u00b7 2"]


def fillFolder(samples, folder):
    """The samples, a copy of one under a hostile name, many copies of it and another of its
    digit, two files that are no image (one named with a byte that is no UTF-8) and an image of
    unknown class."""
    reportFixture.copySamples(samples, folder)
    png = next(name for name in reportFixture.sampleNames(samples) if name.endswith(".png"))
    shutil.copy(os.path.join(samples, png), os.path.join(folder, hostileName))
    shutil.copy(os.path.join(samples, png), os.path.join(folder, bidiName))
    # Copies of two images of one digit, by turns: one cell whose answers differ in score.
    sibling = next(name for name in reportFixture.sampleNames(samples) if name[0] == png[0] and name != png)
    os.makedirs(os.path.join(folder, "many"))
    for index in range(copiesOfOne):
        original = (png, sibling)[index % 2]
        shutil.copy(os.path.join(samples, original),
                    os.path.join(folder, "many", f"copy-{index:02}{os.path.splitext(original)[1]}"))
    for name in ("5-broken.png", undecodableName):
        with open(os.path.join(folder, name), "w") as broken:
            broken.write("not an image\n")
    shutil.copy(os.path.join(samples, png), os.path.join(folder, unknownClassName))


def wrongOnPurpose(answers):
    special = {p for p, a in answers.items() if a >= 0 and ("/many/" in p or hostileName in p or bidiName in p)}
    plain = {p: a for p, a in answers.items() if p not in special and reportFixture.nameClass(p) is not None}
    # A digit on a transparent canvas, which the page must show over white as the model saw it.
    transparent = {min(p for p, a in plain.items() if a >= 0 and "-alpha-" in p)}
    return special | transparent | reportFixture.oneOfEachFormat(plain)


def checkUnwritableReport(classify, samples, workDir):
    # Found out before any image is classified, in classify's one-line way.
    reportFile = os.path.join(workDir, "no such folder", "report.html")
    run = subprocess.run([classify, "--report", reportFile, samples], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    assert run.returncode == 2 and run.stdout == "", (run.returncode, run.stdout)
    assert run.stderr == f"classify: cannot write the report {reportFile}\n", run.stderr


def main(classify, samples):
    with tempfile.TemporaryDirectory() as workDir:
        folder = os.path.join(workDir, "images")
        fillFolder(samples, folder)
        labelsFile = os.path.join(workDir, "labels.txt")
        with open(labelsFile, "w") as labels:
            labels.write("\n".join(labelNames) + "\n")
        run = reportFixture.ReportRun(classify, folder, workDir, wrongOnPurpose, ["--labels", labelsFile])
        assert run.reported.stdout == run.plain.stdout, "--report changed the results on stdout"
        builder = parsed(run.reportFile)
        checkSelfContained(builder)
        checkEscaping(builder, run)
        checkIsolation(builder, run)
        checkFigures(builder.root, run)
        checkMatrix(builder.root, run)
        checkScoreSections(builder.root, run)
        checkMostConfident(builder.root, run)
        checkGallery(builder.root, run)
        checkFailures(builder.root, run)
        checkWithoutTruth(classify, samples, workDir)
        checkUnknownClassStaysOutOfTheMatrix(classify, samples, workDir)
        checkUnwritableReport(classify, samples, workDir)
    print("report structure: all checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
