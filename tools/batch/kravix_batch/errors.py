"""The exit statuses of kravix-batch and the errors that end it with one of them."""

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_STOPPED = 0, 1, 2, 130


class BatchError(Exception):
    def __init__(self, message, status=EXIT_FAILED):
        super().__init__(message)
        self.status = status


class UsageError(BatchError):
    def __init__(self, message):
        super().__init__(message, EXIT_USAGE)
