#!/usr/bin/env python3
"""A stand-in for the Mouser Search API keyword endpoint on 127.0.0.1, for benchmarks.

Answers POST /search/keyword with as many parts as the request's `records` asks for, built by
cycling through the parts of a fixture answer and giving each its own part numbers. With
--delay every answer is held that many seconds first (each request on a thread of its own).
"""
import argparse
import copy
import json
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_handler(template_parts, delay):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            if delay > 0:
                time.sleep(delay)
            length = int(self.headers.get("Content-Length", "0"))
            try:
                request = json.loads(self.rfile.read(length))["SearchByKeywordRequest"]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    with open(args.fixture, encoding="utf-8") as f:
        parts = json.load(f)["SearchResults"]["Parts"]
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(parts, args.delay))
    server.serve_forever()


if __name__ == "__main__":
    main()
