"""Python's multiprocessing with the fork start method, through the ctypes binding's Library, while
another thread of the parent is inside the library: every forked child must answer.
    forkedChildren.py <prototxt> <caffemodel> <image> <expected answer>"""

import multiprocessing
import sys
import threading
import unittest

import classifier

PROTOTXT, CAFFEMODEL, IMAGE, EXPECTED = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
CHILD_SECONDS = 10
FORKS = 30

lib = None


def answers(image):
    """predict's answer and predict_scores' answer for the image, in this process."""
    return lib.predict(image), lib.predict_scores(image)[0]


def exit_with_answers(image):
    sys.exit(sum(answers(image)))


class ForkedChildrenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global lib
        lib = classifier.load()
        if lib.init_session(PROTOTXT, CAFFEMODEL) != 0:
            raise RuntimeError("cannot load " + PROTOTXT)
        cls.context = multiprocessing.get_context("fork")

    def setUp(self):
        # The parent's thread calls both predict and predict_scores, so a fork may come while
        # either is inside the library.
        self.stopping = threading.Event()
        self.predicting = threading.Event()
        self.thread = threading.Thread(target=self.predict_until_stopped)
        self.thread.start()
        self.predicting.wait()

    def tearDown(self):
        self.stopping.set()
        self.thread.join()

    def predict_until_stopped(self):
        while not self.stopping.is_set():
            assert answers(IMAGE) == (EXPECTED, EXPECTED)
            self.predicting.set()

    def test_each_forked_process_answers(self):
        for round in range(FORKS):
            child = self.context.Process(target=exit_with_answers, args=(IMAGE,))
            child.start()
            child.join(CHILD_SECONDS)
            if child.is_alive():
                child.kill()
                child.join()
                self.fail("child %d of %d did not answer within %d s" % (round + 1, FORKS, CHILD_SECONDS))
            self.assertEqual(child.exitcode, 2 * EXPECTED, "child %d of %d" % (round + 1, FORKS))

    def test_a_pool_forked_during_predictions_maps(self):
        with self.context.Pool(2) as pool:
            mapped = pool.map_async(answers, [IMAGE] * 8)
            self.assertEqual(mapped.get(CHILD_SECONDS), [(EXPECTED, EXPECTED)] * 8)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
