"""classifier-train and classifier.export: networks of one's own classes, trained with PyTorch
and written as the Caffe files that the library loads."""
