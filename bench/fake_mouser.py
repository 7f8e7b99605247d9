#!/usr/bin/env python3
"""A stand-in for the Mouser Search API on 127.0.0.1, for benchmarks.

POST /search/keyword answers with as many parts as the request's `records` asks for, built by
cycling through the parts of a fixture answer and giving each its own part numbers.
POST /search/partnumber answers each of the "|"-separated numbers with one part that has that
Mouser part number, built the same way. GET /stats tells how many calls each endpoint had.
--delay-ms holds every answer back for that long, as a distant API would.
"""
import argparse
import copy
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_handler(template_parts, delay_s):
    counts = {"keyword": 0, "partnumber": 0}
    lock = threading.Lock()

    def count(name):
        with lock:
            counts[name] += 1

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            if self.path == "/stats":
                with lock:
                    self.answer(200, dict(counts))
                return
            self.answer(200, {})

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if delay_s > 0:
                time.sleep(delay_s)
            if self.path.split("?")[0].endswith("/search/partnumber"):
                count("partnumber")
                self.part_numbers(body)
            else:
                count("keyword")
                self.keyword(body)

        def keyword(self, body):
            try:
                request = json.loads(body)["SearchByKeywordRequest"]
                records = int(request["records"])
                keyword = str(request["keyword"])
            except (ValueError, KeyError, TypeError):
                self.answer(400, {"Errors": [{"Code": "Invalid", "Message": "bad request"}]})
                return
            parts = []
            for i in range(records):
                part = copy.deepcopy(template_parts[i % len(template_parts)])
                part["MouserPartNumber"] = f"{part.get('MouserPartNumber') or 'X'}-{keyword}-{i}"
                part["ManufacturerPartNumber"] = f"{part.get('ManufacturerPartNumber') or 'X'}-{i}"
                parts.append(part)
            self.answer(200, {"Errors": [], "SearchResults": {"NumberOfResult": 4321, "Parts": parts}})

        def part_numbers(self, body):
            try:
                request = json.loads(body)["SearchByPartRequest"]
                numbers = [n.strip() for n in str(request["mouserPartNumber"]).split("|") if n.strip()]
            except (ValueError, KeyError, TypeError):
                self.answer(400, {"Errors": [{"Code": "Invalid", "Message": "bad request"}]})
                return
            parts = []
            for i, number in enumerate(numbers):
                part = copy.deepcopy(template_parts[i % len(template_parts)])
                part["MouserPartNumber"] = number
                part["ManufacturerPartNumber"] = f"MPN-{number}"
                parts.append(part)
            self.answer(200, {"Errors": [], "SearchResults": {"NumberOfResult": len(parts), "Parts": parts}})

        def answer(self, status, document):
            body = json.dumps(document).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


class Server(ThreadingHTTPServer):
    # Calls come in bursts (a BOM's batches start together); the default backlog of 5 would
    # drop connections and make their senders retry a second later.
    request_queue_size = 128
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--delay-ms", type=int, default=0)
    args = parser.parse_args()
    with open(args.fixture, encoding="utf-8") as f:
        parts = json.load(f)["SearchResults"]["Parts"]
    server = Server(("127.0.0.1", args.port), make_handler(parts, args.delay_ms / 1000))
    server.serve_forever()


if __name__ == "__main__":
    main()
